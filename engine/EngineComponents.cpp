/*
 * Fills the component registry with the engine's built-in types, pairing each name with a factory
 * that makes a pooled instance of that type. Scene files and scripts can then create these
 * components by name.
 */
#include "engine/EngineComponents.h"

#include "engine/Component.h"
#include "engine/Transform.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/ModalDialog.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/ScrollPane.h"
#include "engine/ui/Scrollbar.h"
#include "engine/ui/Selectable.h"
#include "engine/ui/Slider.h"

namespace virel {

// Each string is the lookup key for its type, independent of the C++ class name, so changing one
// stops existing scene files that use it from resolving.
void RegisterEngineComponents() {
    ComponentRegistry::Register<Transform>("Transform");
    ComponentRegistry::Register<RectTransform>("RectTransform");
    ComponentRegistry::Register<Canvas>("Canvas");
    ComponentRegistry::Register<CanvasScaler>("CanvasScaler");
    ComponentRegistry::Register<Graphic>("Graphic");
    ComponentRegistry::Register<Image>("Image");
    ComponentRegistry::Register<Text>("Text");
    ComponentRegistry::Register<RectMask2D>("RectMask2D");
    ComponentRegistry::Register<Selectable>("Selectable");
    ComponentRegistry::Register<Button>("Button");
    ComponentRegistry::Register<Scrollbar>("Scrollbar");
    ComponentRegistry::Register<Slider>("Slider");
    ComponentRegistry::Register<ScrollPane>("ScrollPane");
    ComponentRegistry::Register<ModalDialog>("ModalDialog");
}

}  // namespace virel
