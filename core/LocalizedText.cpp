#include <stdexcept>

#include <nlohmann/json.hpp>

#include "core/Localization.h"
#include "engine/SceneObject.h"
#include "engine/ui/Graphic.h"

namespace Quillan::Core {

void LocalizedText::Start() {
    auto self = std::static_pointer_cast<LocalizedText>(shared_from_this());
    Localization::AddText(self);
    text = GetComponent<virel::Text>();
    SetText();
}

void LocalizedText::SetText() {
    Localization::ScheduleRefresh(std::static_pointer_cast<LocalizedText>(shared_from_this()));
}

void LocalizedText::ApplyText() {
    if (!virel::Alive(text))
        throw std::runtime_error("LocalizedText '" + key + "' on " + sceneObject().name() +
                                 ": no Text control on its scene object");
    text->setText(Localization::GetString(key));
}

void LocalizedText::ReadFields(const nlohmann::json& fields) {
    for (auto it = fields.begin(); it != fields.end(); ++it) {
        if (it.key() != "key") throw std::runtime_error("LocalizedText has no field '" + it.key() + "'");
        if (!it.value().is_string()) throw std::runtime_error("LocalizedText field 'key' must be a text");
        key = it.value().get<std::string>();
    }
}

void LocalizedText::WriteFields(nlohmann::json& fields) const { fields["key"] = key; }

void LocalizedText::CopyFrom(const virel::Component& source) {
    virel::Behaviour::CopyFrom(source);
    if (auto* other = dynamic_cast<const LocalizedText*>(&source)) key = other->key;
}

}  // namespace Quillan::Core
