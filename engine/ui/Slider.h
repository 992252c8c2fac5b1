#pragma once
// A slider: a value between minValue and maxValue (0 to 1 by default), shown
// by a fill rectangle and a handle whose anchors follow the value. Pointer
// presses and drags on the slider set the value from the pointer position.

#include "engine/ui/Selectable.h"

namespace virel {

class Slider : public Selectable, public IDragHandler, public IInitializePotentialDragHandler {
public:
    enum class Direction { LeftToRight, RightToLeft, BottomToTop, TopToBottom };

    std::string TypeName() const override { return "Slider"; }

    Ref<RectTransform> fillRect;
    Ref<RectTransform> handleRect;
    Direction direction = Direction::LeftToRight;
    UIEvent<float> onValueChanged;

    float minValue() const { return min_; }
    void setMinValue(float v);
    float maxValue() const { return max_; }
    void setMaxValue(float v);
    bool wholeNumbers() const { return whole_; }
    void setWholeNumbers(bool v);

    float value() const { return value_; }
    // Clamps (and rounds with wholeNumbers); onValueChanged runs when it changed.
    void setValue(float v);
    void SetValueWithoutNotify(float v);
    float normalizedValue() const;
    void setNormalizedValue(float v);

    void OnPointerDown(PointerEventData& eventData) override;
    void OnDrag(PointerEventData& eventData) override;
    void OnInitializePotentialDrag(PointerEventData& eventData) override;
    void OnEnable() override;

    // Scene-file fields: minValue, maxValue, wholeNumbers, value, direction
    // ("LeftToRight", ...), interactable, and fillRect / handleRect as child
    // paths ("Fill Area/Fill").
    const FieldTable* Fields() const override;

private:
    void Set(float v, bool notify);
    void UpdateVisuals();
    void UpdateFromPointer(const PointerEventData& eventData);
    void ResolveRefs();
    float min_ = 0, max_ = 1, value_ = 0;
    bool whole_ = false;
    std::string fillPath_, handlePath_;
};

}  // namespace virel
