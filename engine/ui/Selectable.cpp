/*
 * Records pointer and selection events as flags and reduces them to one state for a control.
 * Derived controls extend the pointer handlers and use IsInteractable as their gate; a button's
 * pointer clicks and submits both end in Click.
 */
#include "engine/ui/Selectable.h"

#include <stdexcept>

#include <nlohmann/json.hpp>

#include "engine/FieldTable.h"
#include "engine/SceneObject.h"
#include "engine/input/EventSystem.h"

namespace virel {

bool Selectable::IsInteractable() const { return interactable_ && isActiveAndEnabled(); }

Selectable::State Selectable::currentState() const {
    // The order sets the priority: a selected control under the pointer reports Selected, not
    // Highlighted.
    if (!IsInteractable()) return State::Disabled;
    if (pointerDown_) return State::Pressed;
    if (selected_) return State::Selected;
    if (pointerInside_) return State::Highlighted;
    return State::Normal;
}

void Selectable::Select() {
    auto& es = EventSystem::current();
    // Keeps a call made during a selection change from starting another one.
    if (es.alreadySelecting()) return;
    es.SetSelectedObject(sceneObjectRef());
}

void Selectable::OnPointerDown(PointerEventData& eventData) {
    if (eventData.button != InputButton::Left) return;
    if (IsInteractable()) Select();
    // Set even when not interactable; currentState tests Disabled first, so the press shows only
    // if the control becomes interactable while held.
    pointerDown_ = true;
}
void Selectable::OnPointerUp(PointerEventData& eventData) {
    if (eventData.button != InputButton::Left) return;
    pointerDown_ = false;
}
void Selectable::OnPointerEnter(PointerEventData&) { pointerInside_ = true; }
void Selectable::OnPointerExit(PointerEventData&) { pointerInside_ = false; }
void Selectable::OnSelect(BaseEventData&) { selected_ = true; }
void Selectable::OnDeselect(BaseEventData&) { selected_ = false; }
void Selectable::OnDisable() {
    // Forgets the press and hover so they do not show again on re-enabling; selected_ is left to
    // OnDeselect.
    pointerDown_ = false;
    pointerInside_ = false;
}

const FieldTable* Selectable::Fields() const {
    static const FieldTable table{nullptr, {fields::Bool("interactable", &Selectable::interactable_).About("Whether the control takes pointer and navigation input; a control that does not is drawn disabled.")}};
    return &table;
}

// True means the button was interactable, even if onClick has no listeners.
bool Button::Click() {
    if (!IsInteractable()) return false;
    onClick.Invoke();
    return true;
}

std::string Button::Caption() const {
    auto t = sceneObject().GetComponentInChildren<Text>(true);
    return t ? t->text() : std::string();
}

void Button::OnPointerClick(PointerEventData& eventData) {
    if (eventData.button != InputButton::Left) return;
    Click();
}

void Button::OnSubmit(BaseEventData&) { Click(); }

}  // namespace virel
