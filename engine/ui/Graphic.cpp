#include "engine/ui/Graphic.h"

#include <algorithm>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "engine/SceneObject.h"

namespace virel {

RectTransform* Graphic::rectTransform() const { return dynamic_cast<RectTransform*>(&transform()); }

Rect Graphic::screenRect() const { return RectTransformUtility::ScreenRect(transform()); }

bool Graphic::Raycast(Vector2 screenPoint) const {
    RectTransform* rt = rectTransform();
    return rt && RectTransformUtility::RectangleContainsScreenPoint(*rt, screenPoint);
}

bool Graphic::ReadField(const std::string& key, const nlohmann::json& v) {
    if (key == "color") {
        if (!v.is_array() || (v.size() != 3 && v.size() != 4))
            throw std::runtime_error("field \"color\" must be [r, g, b] or [r, g, b, a]");
        color = {v[0].get<float>(), v[1].get<float>(), v[2].get<float>(),
                 v.size() == 4 ? v[3].get<float>() : 1.0f};
        return true;
    }
    if (key == "raycastTarget") {
        raycastTarget = v.get<bool>();
        return true;
    }
    return false;
}

void Graphic::ReadFields(const nlohmann::json& fields) {
    if (!fields.is_object()) throw std::runtime_error(TypeName() + " fields must be an object");
    for (auto it = fields.begin(); it != fields.end(); ++it)
        if (!ReadField(it.key(), *it))
            throw std::runtime_error(TypeName() + " has no field \"" + it.key() + "\"");
}

void Graphic::WriteFields(nlohmann::json& fields) const {
    fields["color"] = {color.r, color.g, color.b, color.a};
    fields["raycastTarget"] = raycastTarget;
}

void Graphic::CopyFrom(const Component& source) {
    Behaviour::CopyFrom(source);
    if (auto* s = dynamic_cast<const Graphic*>(&source)) {
        color = s->color;
        raycastTarget = s->raycastTarget;
    }
}

Text::Text() = default;

void Text::setText(std::string value) {
    if (value == text_) return;
    text_ = std::move(value);
    ++revision_;
}

bool Text::ReadField(const std::string& key, const nlohmann::json& v) {
    if (key == "text") {
        setText(v.get<std::string>());
        return true;
    }
    if (key == "fontSize") {
        fontSize = v.get<int>();
        return true;
    }
    if (key == "alignment") {
        static const char* names[] = {"UpperLeft", "UpperCenter", "UpperRight",
                                      "MiddleLeft", "MiddleCenter", "MiddleRight",
                                      "LowerLeft", "LowerCenter", "LowerRight"};
        auto s = v.get<std::string>();
        for (int i = 0; i < 9; ++i)
            if (s == names[i]) {
                alignment = static_cast<TextAnchor>(i);
                return true;
            }
        throw std::runtime_error("field \"alignment\": unknown value \"" + s + "\"");
    }
    return Graphic::ReadField(key, v);
}

void Text::WriteFields(nlohmann::json& fields) const {
    Graphic::WriteFields(fields);
    fields["text"] = text_;
    fields["fontSize"] = fontSize;
}

void Text::CopyFrom(const Component& source) {
    Graphic::CopyFrom(source);
    if (auto* s = dynamic_cast<const Text*>(&source)) {
        text_ = s->text_;
        fontSize = s->fontSize;
        alignment = s->alignment;
        ++revision_;
    }
}

Rect RectMask2D::screenRect() const { return RectTransformUtility::ScreenRect(transform()); }

}  // namespace virel
