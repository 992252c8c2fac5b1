#pragma once
// A scroll pane: a content rectangle moved inside a viewport rectangle by
// dragging, scrolling and inertia, optionally held inside the viewport by an
// elastic pull or a hard clamp, with a scroll bar per axis.
//
// Motion: while dragged, the content follows the pointer (with rubber-band
// resistance past the edges in Elastic mode) and the velocity is measured;
// after release the content keeps moving with that velocity, decaying by
// decelerationRate per second, and an Elastic pane springs back into range
// within about `elasticity` seconds. The pane moves the content in its
// LateUpdate.

#include "engine/Component.h"
#include "engine/input/EventHandlers.h"
#include <string>

#include "engine/ui/RectTransform.h"
#include "engine/ui/Scrollbar.h"
#include "engine/ui/UIEvent.h"

namespace virel {

class ScrollPane : public Behaviour,
                   public IInitializePotentialDragHandler,
                   public IBeginDragHandler,
                   public IDragHandler,
                   public IEndDragHandler,
                   public IScrollHandler {
public:
    enum class MovementType { Unrestricted, Elastic, Clamped };
    enum class ScrollbarVisibility { Permanent, AutoHide, AutoHideAndExpandViewport };

    std::string TypeName() const override { return "ScrollPane"; }

    Ref<RectTransform> content;
    // The visible window; the pane's own rectangle when empty.
    Ref<RectTransform> viewport;
    bool horizontal = true;
    bool vertical = true;
    MovementType movementType = MovementType::Elastic;
    float elasticity = 0.1f;
    bool inertia = true;
    float decelerationRate = 0.135f;
    float scrollSensitivity = 1.0f;

    Ref<Scrollbar> horizontalScrollbar;
    Ref<Scrollbar> verticalScrollbar;
    ScrollbarVisibility horizontalScrollbarVisibility = ScrollbarVisibility::Permanent;
    ScrollbarVisibility verticalScrollbarVisibility = ScrollbarVisibility::Permanent;
    // Gap between the viewport and a bar when the viewport expands.
    float horizontalScrollbarSpacing = 0;
    float verticalScrollbarSpacing = 0;

    // Runs with the normalized position whenever the content moved.
    UIEvent<Vector2> onValueChanged;

    Vector2 velocity() const { return velocity_; }
    void setVelocity(Vector2 v) { velocity_ = v; }
    // Ends inertia and spring-back: the velocity becomes zero.
    void StopMovement();
    bool isDragging() const { return dragging_; }

    RectTransform* viewRect() const;
    RectTransform* rectTransform() const;
    // The content's bounding box and the view's rectangle, both in the view's local space.
    Rect contentBounds() const;
    Rect viewBounds() const;

    // 0 at the left / bottom end, 1 at the right / top end.
    Vector2 normalizedPosition() const;
    void setNormalizedPosition(Vector2 v);
    float horizontalNormalizedPosition() const;
    void setHorizontalNormalizedPosition(float v);
    float verticalNormalizedPosition() const;
    void setVerticalNormalizedPosition(float v);

    // Re-reads the content and view bounds and brings the scroll bars (size,
    // value, visibility, viewport expansion) up to date.
    void Rebuild();

    void OnInitializePotentialDrag(PointerEventData& eventData) override;
    void OnBeginDrag(PointerEventData& eventData) override;
    void OnDrag(PointerEventData& eventData) override;
    void OnEndDrag(PointerEventData& eventData) override;
    void OnScroll(PointerEventData& eventData) override;

    void Awake() override;
    void OnEnable() override;
    void OnDisable() override;
    void LateUpdate() override;

    // Scene-file fields: horizontal, vertical, movementType ("Unrestricted",
    // "Elastic", "Clamped"), elasticity, inertia, decelerationRate,
    // scrollSensitivity, the visibility modes horizontalScrollbarVisibility /
    // verticalScrollbarVisibility ("Permanent", "AutoHide",
    // "AutoHideAndExpandViewport") and spacings, and the references content,
    // viewport, horizontalScrollbar, verticalScrollbar as child paths
    // ("Viewport/Content"; "." is this object).
    const FieldTable* Fields() const override;

private:
    void ResolveRefs();
    // How far the content must move along each axis to be back in range.
    Vector2 CalculateOffset(Vector2 delta) const;
    void SetContentAnchoredPosition(Vector2 position);
    void UpdateScrollbars();
    void UpdateScrollbarVisibility();
    void AttachScrollbars();
    void DetachScrollbars();
    void SetNormalizedAxis(int axis, float value);

    Vector2 velocity_{};
    bool dragging_ = false;
    Vector2 pointerStartLocal_{};
    Vector2 contentStartPosition_{};
    Vector2 prevPosition_{};
    bool hasPrev_ = false;
    Vector2 lastNormalized_{-1, -1};
    Scrollbar* attachedH_ = nullptr;
    Scrollbar* attachedV_ = nullptr;
    int hListener_ = 0, vListener_ = 0;
    bool updatingBars_ = false;
    Vector2 velocityRef_{};
    std::string contentPath_, viewportPath_, hBarPath_, vBarPath_;
};

// The critically damped spring step used for elastic and snap motion:
// moves `current` towards `target`, updating `velocity`, as a spring that
// takes about `smoothTime` seconds, over `deltaTime` seconds.
float SmoothDamp(float current, float target, float& velocity, float smoothTime, float deltaTime,
                 float maxSpeed = 1e30f);

}  // namespace virel
