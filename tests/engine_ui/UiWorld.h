/*
 * Builds small UI trees and logs the input that reaches them. MakeCanvas gives the root object,
 * MakeRect hangs children under its transform, and an InputRecorder added to an object turns each
 * event into a line of its journal. To check the order of events across objects, a test gives
 * their recorders the same journal and tells them apart by tag. RunUntil then moves the Runtime's
 * clock forward in whole frames.
 */
#pragma once
// A small UI world for tests: a fresh runtime on a virtual clock, a screen,
// a root canvas, rect-transform objects, and a component that writes the
// input events it receives into a shared journal.

#include <memory>
#include <string>
#include <vector>

#include "engine/Runtime.h"
#include "engine/SceneObject.h"
#include "engine/input/EventSystem.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/Screen.h"

namespace virel::test {

struct RectSpec {
    // The defaults put both anchors and the pivot at the centre, with a size delta of 100 x 100
    // and no offset.
    Vector2 anchorMin{0.5f, 0.5f};
    Vector2 anchorMax{0.5f, 0.5f};
    Vector2 pivot{0.5f, 0.5f};
    Vector2 size{100, 100};
    Vector2 position{};
};

inline Ref<SceneObject> MakeRect(const std::string& name, Transform* parent, const RectSpec& s) {
    auto obj = SceneObject::CreateWithTransform<RectTransform>(name);
    auto& rt = static_cast<RectTransform&>(obj->transform());
    // The parent comes first, so the values written below are the ones the object ends up with,
    // whatever SetParent does to them. A null parent leaves the object a root.
    if (parent) rt.SetParent(parent, false);
    rt.setAnchorMin(s.anchorMin);
    rt.setAnchorMax(s.anchorMax);
    rt.setPivot(s.pivot);
    rt.setSizeDelta(s.size);
    rt.setAnchoredPosition(s.position);
    return obj;
}

// The cast is unchecked: obj must have been created with a RectTransform, as MakeRect and
// MakeCanvas do.
inline RectTransform& RT(const Ref<SceneObject>& obj) { return static_cast<RectTransform&>(obj->transform()); }

// A root canvas covering an 800 x 600 screen (lower-left at 0,0).
inline Ref<SceneObject> MakeCanvas(int sortingOrder = 0, const std::string& name = "Canvas") {
    auto obj = SceneObject::CreateWithTransform<RectTransform>(name);
    auto canvas = obj->AddComponent<Canvas>();
    canvas->sortingOrder = sortingOrder;
    // Called by hand, so the root rect does not depend on a frame having run first.
    canvas->UpdateRootRect();
    return obj;
}

using Journal = std::vector<std::string>;

// Records every input event it receives as "<tag>.<event>".
class InputRecorder : public Behaviour,
                      public IPointerEnterHandler,
                      public IPointerExitHandler,
                      public IPointerDownHandler,
                      public IPointerUpHandler,
                      public IPointerClickHandler,
                      public IInitializePotentialDragHandler,
                      public IBeginDragHandler,
                      public IDragHandler,
                      public IEndDragHandler,
                      public IDropHandler,
                      public IScrollHandler,
                      public ISelectHandler,
                      public IUpdateSelectedHandler,
                      public IDeselectHandler,
                      public IMoveHandler,
                      public ISubmitHandler,
                      public ICancelHandler {
public:
    std::string TypeName() const override { return "InputRecorder"; }
    // Each recorder starts with a journal of its own; assign one pointer to several recorders to
    // get a single ordered log. It must not be null when an event arrives.
    std::shared_ptr<Journal> journal = std::make_shared<Journal>();
    std::string tag = "r";
    bool recordUpdateSelected = false;
    // Copy of the latest pointer event. Only P fills it, so select, move, submit and the like
    // leave it as it was.
    PointerEventData last;

    void Note(const std::string& e) { journal->push_back(tag + "." + e); }
    // The last event holds the objects it names, this one's among them.
    void OnDestroy() override { last = PointerEventData(); }
    void P(const std::string& e, PointerEventData& d) {
        last = d;
        Note(e);
    }
    void OnPointerEnter(PointerEventData& d) override { P("enter", d); }
    void OnPointerExit(PointerEventData& d) override { P("exit", d); }
    void OnPointerDown(PointerEventData& d) override { P("down", d); }
    void OnPointerUp(PointerEventData& d) override { P("up", d); }
    void OnPointerClick(PointerEventData& d) override { P("click", d); }
    void OnInitializePotentialDrag(PointerEventData& d) override { P("initDrag", d); }
    void OnBeginDrag(PointerEventData& d) override { P("beginDrag", d); }
    void OnDrag(PointerEventData& d) override { P("drag", d); }
    void OnEndDrag(PointerEventData& d) override { P("endDrag", d); }
    void OnDrop(PointerEventData& d) override { P("drop", d); }
    void OnScroll(PointerEventData& d) override { P("scroll", d); }
    void OnSelect(BaseEventData&) override { Note("select"); }
    void OnUpdateSelected(BaseEventData&) override {
        if (recordUpdateSelected) Note("updateSelected");
    }
    void OnDeselect(BaseEventData&) override { Note("deselect"); }
    void OnMove(AxisEventData& d) override {
        // The direction is logged as its enum number: value 2 with tag "r" gives "r.move2".
        Note("move" + std::to_string(static_cast<int>(d.moveDir)));
    }
    void OnSubmit(BaseEventData&) override { Note("submit"); }
    void OnCancel(BaseEventData&) override { Note("cancel"); }
};

// Steps frames of `dt` seconds until the clock reaches `until`.
inline void RunUntil(double until, double dt = 1.0 / 60) {
    while (Runtime::clock().Now() + 1e-9 < until) Runtime::StepFor(dt);
}

}  // namespace virel::test
