#pragma once
// Interactive controls: the Selectable base (interactable flag, pointer
// state, selection) and Button.

#include "engine/Component.h"
#include "engine/input/EventHandlers.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/UIEvent.h"

namespace virel {

class Selectable : public Behaviour,
                   public IPointerDownHandler,
                   public IPointerUpHandler,
                   public IPointerEnterHandler,
                   public IPointerExitHandler,
                   public ISelectHandler,
                   public IDeselectHandler {
public:
    enum class State { Normal, Highlighted, Pressed, Selected, Disabled };

    std::string TypeName() const override { return "Selectable"; }

    bool interactable() const { return interactable_; }
    void setInteractable(bool value) { interactable_ = value; }
    // Interactable, and active and enabled.
    bool IsInteractable() const;
    State currentState() const;
    bool isPointerInside() const { return pointerInside_; }
    bool isPointerDown() const { return pointerDown_; }
    bool hasSelection() const { return selected_; }

    // Makes this the selected object of the event system.
    void Select();

    void OnPointerDown(PointerEventData& eventData) override;
    void OnPointerUp(PointerEventData& eventData) override;
    void OnPointerEnter(PointerEventData& eventData) override;
    void OnPointerExit(PointerEventData& eventData) override;
    void OnSelect(BaseEventData& eventData) override;
    void OnDeselect(BaseEventData& eventData) override;
    void OnDisable() override;

    // Scene-file fields: interactable.
    const FieldTable* Fields() const override;

private:
    bool interactable_ = true;
    bool pointerInside_ = false;
    bool pointerDown_ = false;
    bool selected_ = false;
};

class Button : public Selectable, public IPointerClickHandler, public ISubmitHandler {
public:
    std::string TypeName() const override { return "Button"; }

    UIEvent<> onClick;

    // Clicks the button as a pointer would: calls onClick when interactable.
    // Returns whether it did.
    bool Click();
    // The text of the first Text on the button or below it ("" when none).
    std::string Caption() const;

    void OnPointerClick(PointerEventData& eventData) override;
    void OnSubmit(BaseEventData& eventData) override;
};

}  // namespace virel
