/*
 * Ties three UI types to strings in the component registry; LoopListView's string equals what its
 * TypeName() returns, so change both together.
 */
#include "ui/UiComponents.h"

#include "engine/Component.h"
#include "ui/EventTriggerListener.h"
#include "ui/LoopListItem.h"
#include "ui/LoopListView.h"

namespace Quillan::UI {

void RegisterUiComponents() {
    virel::ComponentRegistry::Register<EventTriggerListener>("EventTriggerListener");
    virel::ComponentRegistry::Register<LoopListItem>("LoopListItem");
    virel::ComponentRegistry::Register<LoopListView>("LoopListView");
}

}  // namespace Quillan::UI
