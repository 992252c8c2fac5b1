// Snapping: the item nearest a point of the viewport moves onto it.
#include "ui/LoopListView.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "engine/Time.h"
#include "ui/EventTriggerListener.h"

namespace Quillan::UI {

using namespace virel;

// The nearest check runs only when the content has moved; this leaves at least one check for a
// pass where it has not, and keeps a larger count already pending.
void LoopListView::ForceSnapUpdateCheck() {
    if (mLeftSnapUpdateExtraCount <= 0) mLeftSnapUpdateExtraCount = 1;
}

// Only records the target: the next UpdateSnapMove that runs picks it up, and drops it if snapping
// is not possible then or the item is not shown. The force flag keeps the move going while another
// item is nearest.
void LoopListView::SetSnapTargetItemIndex(int itemIndex) {
    mCurSnapData.mSnapTargetIndex = itemIndex;
    mCurSnapData.mSnapStatus = SnapStatus::TargetHasSet;
    mCurSnapData.mIsForceSnapTo = true;
}

// Covers the remaining distance in one step; CanSnap can still refuse it.
void LoopListView::FinishSnapImmediately() { UpdateSnapMove(true); }

// An axis coordinate in viewport space, counted from the edge where the list starts: TopToBottom
// with pivot y 0.5 and height 600 gives -300.
float LoopListView::ViewSnapPoint() const {
    float w = ViewPortWidth(), h = ViewPortHeight();
    switch (mArrangeType) {
        case ListItemArrangeType::TopToBottom: return -(1 - mViewPortSnapPivot.y) * h;
        case ListItemArrangeType::BottomToTop: return mViewPortSnapPivot.y * h;
        case ListItemArrangeType::LeftToRight: return mViewPortSnapPivot.x * w;
        case ListItemArrangeType::RightToLeft: return -(1 - mViewPortSnapPivot.x) * w;
    }
    return 0;
}

// `edge`: the item's leading edge in viewport space (top, bottom, left or right).
float LoopListView::ItemSnapPoint(float edge, float size) const {
    // TopToBottom with edge -100, size 80 and pivot y 0.5 gives -100 - 40 = -140.
    switch (mArrangeType) {
        case ListItemArrangeType::TopToBottom: return edge - size * (1 - mItemSnapPivot.y);
        case ListItemArrangeType::BottomToTop: return edge + size * mItemSnapPivot.y;
        case ListItemArrangeType::LeftToRight: return edge + size * mItemSnapPivot.x;
        case ListItemArrangeType::RightToLeft: return edge - size * (1 - mItemSnapPivot.x);
    }
    return edge;
}

// Walks the shown items in order, adding their padded sizes to the first item's edge. The list
// must not be empty, which UpdateSnapMove checks beforehand.
void LoopListView::UpdateNearestSnap() {
    float s = Dir();
    float v = ViewSnapPoint();
    float edge = s * ItemSpan(mItemList.front().get()).start;
    int nearest = -1;
    float best = FLT_MAX;
    for (size_t i = 0; i < mItemList.size(); ++i) {
        LoopListItem* item = mItemList[i].get();
        float dist = std::fabs(v - ItemSnapPoint(edge, item->ItemSize()));
        if (dist < best) {
            best = dist;
            nearest = static_cast<int>(i);
        } else {
            // Distances are taken to fall and then rise along the list, so the first item that is
            // not nearer ends the walk, and a tie keeps the earlier one. Snap points 0, -100,
            // -200, -300 and -400 against -300 stop at the fifth item with the fourth as nearest.
            break;
        }
        edge += s * item->ItemSizeWithPadding();
    }
    if (nearest >= 0) {
        LoopListItem* item = mItemList[static_cast<size_t>(nearest)].get();
        int index = item->ItemIndex();
        if (index != mCurSnapNearestItemIndex) {
            // Stored before the callback runs, so the callback already reads the new index.
            mCurSnapNearestItemIndex = index;
            if (mOnSnapNearestChanged) mOnSnapNearestChanged(this, item);
        }
    } else {
        mCurSnapNearestItemIndex = -1;
    }
}

void LoopListView::UpdateAllShownItemSnapData() {
    if (mItemList.empty()) return;
    float s = Dir();
    float v = ViewSnapPoint();
    float edge = s * ItemSpan(mItemList.front().get()).start;
    for (auto& item : mItemList) {
        // The signed distance is the shift the content needs to bring this item onto the point:
        // -300 against -340 gives +40.
        item->SetDistanceWithViewPortSnapCenter(v - ItemSnapPoint(edge, item->ItemSize()));
        edge += s * item->ItemSizeWithPadding();
    }
}

// Gives the lowest and highest axis position for the container. TopToBottom with the viewport's
// bottom corner at -600 and content 2000 long gives 0 to 1400; content shorter than the viewport
// puts hi below lo.
void LoopListView::ScrollRange(float& lo, float& hi) {
    float content = GetContentPanelSize();
    const auto& c = mViewPortRectLocalCorners;
    switch (mArrangeType) {
        case ListItemArrangeType::TopToBottom: lo = 0; hi = c[0].y + content; break;
        case ListItemArrangeType::BottomToTop: lo = c[1].y - content; hi = 0; break;
        case ListItemArrangeType::LeftToRight: lo = c[2].x - content; hi = 0; break;
        case ListItemArrangeType::RightToLeft: lo = 0; hi = c[0].x + content; break;
    }
}

bool LoopListView::CanSnap() {
    if (mIsDraging) return false;
    // A long press on the scroll bar holds snapping until it is released (the
    // listener's press flag itself lasts until the next press).
    if (mScrollBarClickEventListener && mScrollBarClickEventListener->IsPress() &&
        mScrollBarClickEventListener->IsPointerHeld())
        return false;
    if (GetContentPanelSize() <= ViewPortSize()) return false;
    Vector2 vel = mScrollPane->velocity();
    float speed = std::fabs(mIsVertList ? vel.y : vel.x);
    if (speed > mSnapVecThreshold) return false;
    if (speed < 2) return true;
    // At speeds from 2 up to the threshold the content must also lie in its scroll range, with 3
    // units of slack, so a pane still returning from beyond its end is left alone. With a range of
    // 0 to 1400, 1402 passes and 1410 does not.
    float lo, hi;
    ScrollRange(lo, hi);
    float pos = AxisPos(mContainerTrans);
    return pos >= lo - 3 && pos <= hi + 3;
}

// The checks follow the order of the states, so a single call can go from a finished snap to a new
// SnapMoving.
void LoopListView::UpdateCurSnapData() {
    SnapData& d = mCurSnapData;
    if (d.mSnapStatus == SnapStatus::SnapMoveFinish) {
        if (d.mSnapTargetIndex == mCurSnapNearestItemIndex) return;
        d.mSnapStatus = SnapStatus::NoTargetSet;
    }
    if (d.mSnapStatus == SnapStatus::SnapMoving) {
        // An unforced move is given up as soon as another item becomes nearest.
        if (d.mSnapTargetIndex == mCurSnapNearestItemIndex || d.mIsForceSnapTo) return;
        d.mSnapStatus = SnapStatus::NoTargetSet;
    }
    if (d.mSnapStatus == SnapStatus::NoTargetSet) {
        if (!GetShownItemByItemIndex(mCurSnapNearestItemIndex)) return;
        d.mSnapTargetIndex = mCurSnapNearestItemIndex;
        d.mSnapStatus = SnapStatus::TargetHasSet;
        d.mIsForceSnapTo = false;
    }
    if (d.mSnapStatus == SnapStatus::TargetHasSet) {
        LoopListItem* target = GetShownItemByItemIndex(d.mSnapTargetIndex);
        if (!target) {
            d.Clear();
            return;
        }
        // The target distance has to be measured from where the content stands now; mCurSnapVal
        // then counts progress towards it from 0.
        UpdateAllShownItemSnapData();
        d.mTargetSnapVal = target->DistanceWithViewPortSnapCenter();
        d.mCurSnapVal = 0;
        d.mSnapStatus = SnapStatus::SnapMoving;
    }
}

void LoopListView::UpdateSnapMove(bool immediate) {
    if (!mItemSnapEnable || !mListViewInited || mItemList.empty()) return;
    Vector2 cpos = mContainerTrans->anchoredPosition();
    bool check = mIsVertList ? cpos.y != mLastSnapCheckPos.y : cpos.x != mLastSnapCheckPos.x;
    mLastSnapCheckPos = cpos;
    if (!check && mLeftSnapUpdateExtraCount > 0) {
        --mLeftSnapUpdateExtraCount;
        check = true;
    }
    if (check) UpdateNearestSnap();
    if (!CanSnap()) {
        mCurSnapData.Clear();
        return;
    }
    UpdateCurSnapData();
    if (mCurSnapData.mSnapStatus != SnapStatus::SnapMoving) return;
    Vector2 vel = mScrollPane->velocity();
    // Leftover scroll velocity would keep moving the content against the snap.
    if ((mIsVertList ? vel.y : vel.x) != 0) mScrollPane->StopMovement();
    float old = mCurSnapData.mCurSnapVal;
    bool finished = false;
    if (!immediate) {
        mCurSnapData.mCurSnapVal = SmoothDamp(mCurSnapData.mCurSnapVal, mCurSnapData.mTargetSnapVal, mSmoothDumpVel,
                                              mSmoothDumpRate, Time::deltaTime());
    }
    // Ending on the exact target removes the remainder below the threshold, and the zeroed
    // velocity lets the next snap start from rest.
    if (immediate || std::fabs(mCurSnapData.mTargetSnapVal - mCurSnapData.mCurSnapVal) < mSnapFinishThreshold) {
        mCurSnapData.mCurSnapVal = mCurSnapData.mTargetSnapVal;
        mCurSnapData.mSnapStatus = SnapStatus::SnapMoveFinish;
        mSmoothDumpVel = 0;
        finished = true;
    }
    // Only this step's share is applied: progress from 10 to 16 moves the container by 6.
    float delta = mCurSnapData.mCurSnapVal - old;
    float lo, hi;
    ScrollRange(lo, hi);
    float pos = AxisPos(mContainerTrans) + delta;
    // std::clamp requires lo <= hi. Near an end of the list the item may stop short of the point,
    // yet the snap still finishes, because progress is counted in mCurSnapVal and not read from
    // the container.
    if (lo <= hi) pos = std::clamp(pos, lo, hi);
    SetAxisPos(mContainerTrans, pos);
    if (finished && mOnSnapItemFinished)
        if (LoopListItem* item = GetShownItemByItemIndex(mCurSnapNearestItemIndex)) mOnSnapItemFinished(this, item);
}

}  // namespace Quillan::UI
