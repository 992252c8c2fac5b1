#pragma once
// A scroll bar: a handle of relative size `size` (0..1) moving along a track;
// `value` (0..1) is the handle's position. Dragging the handle and pressing
// the track change the value.

#include "engine/ui/Selectable.h"

namespace virel {

class Scrollbar : public Selectable,
                  public IBeginDragHandler,
                  public IDragHandler,
                  public IInitializePotentialDragHandler {
public:
    enum class Direction { LeftToRight, RightToLeft, BottomToTop, TopToBottom };

    std::string TypeName() const override { return "Scrollbar"; }

    Ref<RectTransform> handleRect;
    Direction direction = Direction::LeftToRight;
    int numberOfSteps = 0;  // 0: continuous
    UIEvent<float> onValueChanged;

    float value() const { return value_; }
    void setValue(float v);
    void SetValueWithoutNotify(float v);
    float size() const { return size_; }
    void setSize(float v);
    bool isVertical() const {
        return direction == Direction::BottomToTop || direction == Direction::TopToBottom;
    }

    void OnPointerDown(PointerEventData& eventData) override;
    void OnBeginDrag(PointerEventData& eventData) override;
    void OnDrag(PointerEventData& eventData) override;
    void OnInitializePotentialDrag(PointerEventData& eventData) override;
    void OnEnable() override;

    // Scene-file fields: value, size, numberOfSteps, direction, interactable,
    // and handleRect as a child path ("Sliding Area/Handle").
    const FieldTable* Fields() const override;

private:
    void Set(float v, bool notify);
    void UpdateVisuals();
    RectTransform* track() const;
    void ResolveRefs();
    float value_ = 0, size_ = 0.2f;
    std::string handlePath_;
    Vector2 dragOffset_{};
};

}  // namespace virel
