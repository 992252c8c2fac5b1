/*
 * Ties a scene component to the phrase table: Start registers it and finds its Text control,
 * SetText queues a delayed refresh, and that refresh calls ApplyText to write the phrase.
 */
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "core/Localization.h"
#include "engine/FieldTable.h"
#include "engine/SceneObject.h"
#include "engine/ui/Graphic.h"

namespace Quillan::Core {

void LocalizedText::Start() {
    auto self = std::static_pointer_cast<LocalizedText>(shared_from_this());
    // The registry keeps a weak reference, so being registered does not keep the component alive.
    Localization::AddText(self);
    text = GetComponent<virel::Text>();
    SetText();
}

void LocalizedText::SetText() {
    Localization::ScheduleRefresh(std::static_pointer_cast<LocalizedText>(shared_from_this()));
}

void LocalizedText::ApplyText() {
    // When run from the refresh queue, this throw is caught and logged there, and the other due
    // texts are still updated.
    if (!virel::Alive(text))
        throw std::runtime_error("LocalizedText '" + key + "' on " + sceneObject().name() +
                                 ": no Text control on its scene object");
    // The phrase is looked up only now, so a key or language changed during the delay is honoured.
    text->setText(Localization::GetString(key));
}

const virel::FieldTable* LocalizedText::Fields() const {
    static const virel::FieldTable table{
        nullptr,
        {virel::fields::String("key", &LocalizedText::key).About("The phrase of Localization.csv shown in the object's Text, in the current language.")},
        nullptr,
        nullptr,
        [](const virel::Component& c, const std::string& k) { return c.TypeName() + " has no field '" + k + "'"; },
        [](const virel::Component& c, const std::string& k, std::string_view expected) {
            return c.TypeName() + " field '" + k + "' must be " + std::string(expected);
        }};
    return &table;
}

}  // namespace Quillan::Core
