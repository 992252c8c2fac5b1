/*
 * Keeps a long scrolling list covered with a small window of reused items. Each frame, Update runs
 * the snap move, then recycles or adds one edge item at a time until the viewport and its margins
 * are covered, then moves the origin if the view has gone far. Items come from the caller's
 * callback and go back to per-template pools, which release them at the end of the step. Positions
 * run along one axis with a direction sign, so one code path serves all four arrangements. With
 * scroll bar support, positions derive from the position index minus a movable origin; without it,
 * the first shown item sits at 0.
 */
#include "ui/LoopListView.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "engine/Log.h"
#include "engine/Time.h"
#include "engine/input/EventSystem.h"
#include "ui/EventTriggerListener.h"

namespace Quillan::UI {

using namespace virel;

LoopListView::LoopListView() = default;
LoopListView::~LoopListView() = default;

// Sign of the list's direction on its axis: multiplying a position by it gives the distance along
// the list. Top to bottom, an item at y = -120 lies 120 into the list. The container moves the
// other way, so the scrolled distance is -Dir() times its position.
float LoopListView::Dir() const {
    return (mArrangeType == ListItemArrangeType::TopToBottom || mArrangeType == ListItemArrangeType::RightToLeft)
               ? -1.0f : 1.0f;
}

float LoopListView::AxisPos(RectTransform* rt) const {
    Vector2 p = rt->anchoredPosition();
    return mIsVertList ? p.y : p.x;
}

void LoopListView::SetAxisPos(RectTransform* rt, float pos) {
    Vector2 p = rt->anchoredPosition();
    if (mIsVertList) p.y = pos; else p.x = pos;
    rt->setAnchoredPosition(p);
}

// The position is the item's start edge, because AdjustPivot puts the pivot there. The other axis
// takes the template's start offset, overwriting whatever was set on it before.
void LoopListView::PlaceItem(LoopListItem* item, float axisPos) {
    RectTransform* rt = item->CachedRectFrame();
    if (mIsVertList) rt->setAnchoredPosition({item->StartPosOffset(), axisPos});
    else rt->setAnchoredPosition({axisPos, item->StartPosOffset()});
}

// Extent of an item in the viewport's space, turned so that start is below end and both grow along
// the list. Top to bottom, an item with its top at -30 and its bottom at -80 gives 30 to 80. The
// recycle and add tests can then ignore the arrangement.
LoopListView::Span LoopListView::ItemSpan(LoopListItem* item) {
    RectTransform* rt = item->CachedRectFrame();
    Rect r = rt->rect();
    // Two corners are enough: bottom-left and top-left (vertical), top-left and top-right (horizontal).
    auto toView = [&](Vector3 local) { return mViewPortRectTransform->InverseTransformPoint(rt->TransformPoint(local)); };
    if (mIsVertList) {
        float bottom = toView({r.xMin(), r.yMin(), 0}).y, top = toView({r.xMin(), r.yMax(), 0}).y;
        return Dir() < 0 ? Span{-top, -bottom} : Span{bottom, top};
    }
    float left = toView({r.xMin(), r.yMax(), 0}).x, right = toView({r.xMax(), r.yMax(), 0}).x;
    return Dir() < 0 ? Span{-right, -left} : Span{left, right};
}

// Same space and orientation as ItemSpan, so the two can be compared directly. It reads the
// corners stored by ResetListView, not the live rectangle.
LoopListView::Span LoopListView::ViewSpan() const {
    const auto& c = mViewPortRectLocalCorners;
    if (mIsVertList) {
        float bottom = c[0].y, top = c[1].y;
        return Dir() < 0 ? Span{-top, -bottom} : Span{bottom, top};
    }
    float left = c[1].x, right = c[2].x;
    return Dir() < 0 ? Span{-right, -left} : Span{left, right};
}

// Puts the pivot on the edge where the list starts and leaves the other axis alone. The placing
// code depends on this: an item's end is its position plus its size along the list, and a size
// change grows the item away from the start.
void LoopListView::AdjustPivot(RectTransform* rt) {
    Vector2 p = rt->pivot();
    switch (mArrangeType) {
        case ListItemArrangeType::TopToBottom: p.y = 1; break;
        case ListItemArrangeType::BottomToTop: p.y = 0; break;
        case ListItemArrangeType::LeftToRight: p.x = 0; break;
        case ListItemArrangeType::RightToLeft: p.x = 1; break;
    }
    rt->setPivot(p);
}

void LoopListView::AdjustContainerPivot(RectTransform* rt) { AdjustPivot(rt); }

// Pins both anchors to the start edge on the list's axis, so anchored positions count from that
// edge and do not depend on the parent's length.
void LoopListView::AdjustAnchor(RectTransform* rt) {
    Vector2 amin = rt->anchorMin(), amax = rt->anchorMax();
    switch (mArrangeType) {
        case ListItemArrangeType::TopToBottom: amin.y = amax.y = 1; break;
        case ListItemArrangeType::BottomToTop: amin.y = amax.y = 0; break;
        case ListItemArrangeType::LeftToRight: amin.x = amax.x = 0; break;
        case ListItemArrangeType::RightToLeft: amin.x = amax.x = 1; break;
    }
    rt->setAnchorMin(amin);
    rt->setAnchorMax(amax);
}

float LoopListView::ViewPortWidth() const { return mViewPortRectTransform ? mViewPortRectTransform->rect().width : 0; }
float LoopListView::ViewPortHeight() const { return mViewPortRectTransform ? mViewPortRectTransform->rect().height : 0; }

// Order matters here: the pane's transforms and the arrangement must be known before pivots and
// pools are set up, and the callback and the inited flag must be set before SetListItemCount,
// which returns at once on a list that is not inited and otherwise may ask for items straight
// away.
void LoopListView::InitListView(int itemTotalCount, GetItemByIndex onGetItemByIndex,
                                const LoopListViewInitParam* initParam) {
    if (initParam) {
        mDistanceForRecycle0 = initParam->mDistanceForRecycle0;
        mDistanceForNew0 = initParam->mDistanceForNew0;
        mDistanceForRecycle1 = initParam->mDistanceForRecycle1;
        mDistanceForNew1 = initParam->mDistanceForNew1;
        mSmoothDumpRate = initParam->mSmoothDumpRate;
        mSnapFinishThreshold = initParam->mSnapFinishThreshold;
        mSnapVecThreshold = initParam->mSnapVecThreshold;
        mItemDefaultWithPaddingSize = initParam->mItemDefaultWithPaddingSize;
    }
    auto pane = GetComponent<virel::ScrollPane>();
    if (!pane) {
        Debug::LogError("ListView Init Failed! ScrollPane component not found!");
        return;
    }
    if (!Alive(pane->content) || !pane->rectTransform()) {
        Debug::LogError("ListView Init Failed! ScrollPane content not found!");
        return;
    }
    // The recycle distance has to be the larger one. With 200 for recycling and 300 for adding, an
    // item added 250 beyond the edge would be dropped on a later pass and then added again.
    if (mDistanceForRecycle0 <= mDistanceForNew0)
        Debug::LogError("mDistanceForRecycle0 should be bigger than mDistanceForNew0");
    if (mDistanceForRecycle1 <= mDistanceForNew1)
        Debug::LogError("mDistanceForRecycle1 should be bigger than mDistanceForNew1");
    mCurSnapData.Clear();
    mItemPosMgr = ItemPosMgr(mItemDefaultWithPaddingSize);
    mOrigin = 0;
    mScrollPane = pane.get();
    mScrollPaneTransform = pane->rectTransform();
    mContainerTrans = pane->content.get();
    // The pane's own rectangle stands in when no viewport is assigned.
    mViewPortRectTransform = Alive(pane->viewport) ? pane->viewport.get() : mScrollPaneTransform;
    using Vis = virel::ScrollPane::ScrollbarVisibility;
    if (pane->horizontalScrollbarVisibility == Vis::AutoHideAndExpandViewport && Alive(pane->horizontalScrollbar))
        Debug::LogError("ScrollPane.horizontalBarMode cannot be set to HideAndGrowViewport");
    if (pane->verticalScrollbarVisibility == Vis::AutoHideAndExpandViewport && Alive(pane->verticalScrollbar))
        Debug::LogError("ScrollPane.verticalBarMode cannot be set to HideAndGrowViewport");
    mIsVertList = mArrangeType == ListItemArrangeType::TopToBottom || mArrangeType == ListItemArrangeType::BottomToTop;
    pane->horizontal = !mIsVertList;
    pane->vertical = mIsVertList;
    AttachScrollBarListener();
    // The viewport keeps its place on screen when its pivot moves.
    {
        RectTransform* vp = mViewPortRectTransform;
        Vector2 oldPivot = vp->pivot();
        // Size and position are read before AdjustPivot, since the correction below is worked out
        // from the old state.
        Vector2 size = vp->rect().size();
        Vector3 lp = vp->localPosition();
        AdjustPivot(vp);
        Vector2 np = vp->pivot();
        Vector3 scale = vp->localScale();
        // Moving the pivot by a share of the size needs the same move of the position: from 0.5 to
        // 1 on a height of 200 at scale 1, y goes up by 0.5 * 200 = 100 and the edges stay put.
        vp->setLocalPosition({lp.x + (np.x - oldPivot.x) * size.x * scale.x,
                              lp.y + (np.y - oldPivot.y) * size.y * scale.y, lp.z});
    }
    AdjustAnchor(mContainerTrans);
    AdjustContainerPivot(mContainerTrans);
    InitItemPool();
    mOnGetItemByIndex = std::move(onGetItemByIndex);
    if (mListViewInited) Debug::LogError("LoopListView2.InitListView method can be called only once.");
    mListViewInited = true;
    ResetListView();
    SetListItemCount(itemTotalCount, true);
}

// Pressing the scroll bar cancels a snap, and letting go asks for a new snap check. A listener
// that is already attached is not subscribed again, which would run the handlers twice.
void LoopListView::AttachScrollBarListener() {
    Ref<Scrollbar> bar = mIsVertList ? mScrollPane->verticalScrollbar : mScrollPane->horizontalScrollbar;
    if (!Alive(bar)) return;
    auto listener = EventTriggerListener::Get(bar->sceneObjectRef());
    if (!listener || listener == mScrollBarClickEventListener) return;
    mScrollBarClickEventListener = listener;
    // The handlers hold a weak reference because the scroll bar can outlive this list. They touch
    // the list only if it still exists and is not destroyed.
    std::weak_ptr<Object> weak = weak_from_this();
    listener->onDown.AddListener([this, weak](const Ref<SceneObject>&, PointerEventData*) {
        if (auto alive = weak.lock(); alive && !alive->IsDestroyed()) mCurSnapData.Clear();
    });
    listener->onUp.AddListener([this, weak](const Ref<SceneObject>&, PointerEventData*) {
        if (auto alive = weak.lock(); alive && !alive->IsDestroyed()) ForceSnapUpdateCheck();
    });
}

// Builds one pool per template, keyed by the template's name, since items find their way back by
// that name. Dead templates, repeated names and templates without a RectTransform are logged and
// skipped.
void LoopListView::InitItemPool() {
    for (auto& data : mItemPrefabDataList) {
        if (!Alive(data.mItemPrefab)) {
            Debug::LogError("A item prefab is null ");
            continue;
        }
        const std::string name = data.mItemPrefab->name();
        if (mItemPoolDict.count(name)) {
            Debug::LogError("A item prefab with name " + name + " has existed!");
            continue;
        }
        auto* rt = dynamic_cast<RectTransform*>(&data.mItemPrefab->transform());
        if (!rt) {
            Debug::LogError("RectFrame component is not found in the prefab " + name);
            continue;
        }
        // The template itself is changed, before the pool is initialised, so that its instances
        // start out with the right anchors, pivot and item behaviour.
        AdjustAnchor(rt);
        AdjustPivot(rt);
        if (!data.mItemPrefab->GetComponent<LoopListItem>()) data.mItemPrefab->AddComponent<LoopListItem>();
        auto pool = std::make_unique<ItemPool>();
        pool->Init(data.mItemPrefab, data.mPadding, data.mStartPosOffset, data.mInitCreateCount, mContainerTrans);
        // The dictionary owns the pool and this list holds a plain pointer for quick iteration.
        // The pointer has to be taken before the move, which leaves the unique_ptr empty; the pool
        // itself keeps its address.
        mItemPoolList.push_back(pool.get());
        mItemPoolDict[name] = std::move(pool);
    }
}

ItemPrefabConfData* LoopListView::GetItemPrefabConfData(const std::string& prefabName) {
    for (auto& data : mItemPrefabDataList) {
        if (!Alive(data.mItemPrefab)) {
            Debug::LogError("A item prefab is null ");
            continue;
        }
        if (data.mItemPrefab->name() == prefabName) return &data;
    }
    return nullptr;
}

// Takes an item from the named pool and resets its parent, scale, position, depth and rotation, as
// a reused item may still carry those of its last use. Returns null for an unknown name.
Ref<LoopListItem> LoopListView::NewListViewItem(const std::string& itemPrefabName) {
    auto it = mItemPoolDict.find(itemPrefabName);
    if (it == mItemPoolDict.end()) return nullptr;
    Ref<LoopListItem> item = it->second->GetItem();
    if (!item) return nullptr;
    RectTransform* rt = item->CachedRectFrame();
    if (rt->parent() != mContainerTrans) rt->SetParent(mContainerTrans, false);
    rt->setLocalScale({1, 1, 1});
    rt->setAnchoredPosition({0, 0});
    Vector3 lp = rt->localPosition();
    if (lp.z != 0) rt->setLocalPosition({lp.x, lp.y, 0});
    rt->setLocalRotation(Quaternion::Identity());
    item->SetParentListView(this);
    return item;
}

// The single place where the callback is asked for an item. Null means there is nothing at that
// index, and callers treat it as the end of the data. Negative indexes reach the callback only in
// a list with a negative count and no scroll bar support.
Ref<LoopListItem> LoopListView::GetNewItemByIndex(int index) {
    // A bounded list has no negative indexes, with or without the position index.
    if (index < 0 && (mSupportScrollBar || mItemTotalCount > 0)) return nullptr;
    if (mItemTotalCount > 0 && index >= mItemTotalCount) return nullptr;
    if (!mOnGetItemByIndex) return nullptr;
    Ref<LoopListItem> item = mOnGetItemByIndex(this, index);
    if (!item) return nullptr;
    item->SetItemIndex(index);
    // Stamps the item with the current pass so that RecycleIfFar leaves it alone until a later
    // pass.
    item->SetItemCreatedCheckFrameCount(mListUpdateCheckFrameCount);
    return item;
}

// Hands the item to its pool's temporary list; ClearAllTmpRecycledItem finishes the job. The item
// must still carry the name of a known template, otherwise it is not pooled. Removing it from
// mItemList is left to the caller.
void LoopListView::RecycleItemTmp(const Ref<LoopListItem>& item) {
    if (!item || item->ItemPrefabName().empty()) return;
    auto it = mItemPoolDict.find(item->ItemPrefabName());
    if (it == mItemPoolDict.end()) return;
    it->second->RecycleItem(item);
}

void LoopListView::RecycleAllItem() {
    for (auto& item : mItemList) RecycleItemTmp(item);
    mItemList.clear();
}

void LoopListView::ClearAllTmpRecycledItem() {
    for (ItemPool* pool : mItemPoolList) pool->ClearTmpRecycledItem();
}

// Measures the viewport again and scrolls to the start. Items laid out against a far origin would
// be misplaced once it is 0, so they are recycled, and the next update fills the empty list from
// the container's position.
void LoopListView::ResetListView() {
    if (!mViewPortRectTransform || !mContainerTrans) return;
    mViewPortRectLocalCorners = mViewPortRectTransform->GetLocalCorners();
    mContainerTrans->setAnchoredPosition({0, 0});
    if (mOrigin != 0) {
        // Back at the start: shown items far down the list are refilled.
        mOrigin = 0;
        RecycleAllItem();
    }
    ForceSnapUpdateCheck();
}

// A negative count means an unbounded list: scroll bar support is turned off and the callback
// decides where the data ends. Setting the count it already has does nothing, even with resetPos.
void LoopListView::SetListItemCount(int itemCount, bool resetPos) {
    if (!mListViewInited) return;
    if (itemCount == mItemTotalCount) return;
    mCurSnapData.Clear();
    mItemTotalCount = itemCount;
    mSizelessReported = false;
    if (mItemTotalCount < 0) mSupportScrollBar = false;
    mItemPosMgr.SetItemMaxCount(mSupportScrollBar ? mItemTotalCount : 0);
    // The remembered last item no longer exists after shrinking, so its padding must not be taken
    // off the content size.
    if (mSupportScrollBar && mLastItemIndex >= mItemTotalCount) {
        mLastItemIndex = 0;
        mLastItemPadding = 0;
    }
    if (mItemTotalCount == 0) {
        mCurReadyMaxItemIndex = 0;
        mCurReadyMinItemIndex = 0;
        mNeedCheckNextMaxItem = false;
        mNeedCheckNextMinItem = false;
        RecycleAllItem();
        ClearAllTmpRecycledItem();
        UpdateContentSize();
        return;
    }
    if (mItemTotalCount > 0 && mCurReadyMaxItemIndex >= mItemTotalCount) mCurReadyMaxItemIndex = mItemTotalCount - 1;
    mLeftSnapUpdateExtraCount = 1;
    // The data may now go on past an end found earlier, so both directions are asked again.
    mNeedCheckNextMaxItem = true;
    mNeedCheckNextMinItem = true;
    if (resetPos || mItemList.empty()) {
        MovePanelToItemIndex(0, 0);
        return;
    }
    int maxItemIndex = mItemTotalCount - 1;
    // The view stays where it is while the last shown item still exists. Showing items 30 to 38, a
    // drop from 50 to 45 keeps the place, while a drop to 20 jumps to item 19.
    if (mItemTotalCount < 0 || Last()->ItemIndex() <= maxItemIndex) {
        UpdateContentSize();
        UpdateAllShownItemsPos();
        return;
    }
    MovePanelToItemIndex(maxItemIndex, 0);
}

// Shows the item with its start `offset` past the view's start. The shown items are recycled, the
// target is placed alone and the list is filled around it. The offset is limited to the viewport's
// size and an index past the end becomes the last one. If the callback gives no item, the list is
// left empty.
void LoopListView::MovePanelToItemIndex(int itemIndex, float offset) {
    if (!mListViewInited) return;
    mScrollPane->StopMovement();
    mCurSnapData.Clear();
    if (itemIndex < 0 && mItemTotalCount >= 0) return;
    if (mItemTotalCount == 0) return;
    offset = std::clamp(offset, 0.0f, std::max(ViewPortSize(), 0.0f));
    if (mItemTotalCount > 0 && itemIndex >= mItemTotalCount) itemIndex = mItemTotalCount - 1;
    float s = Dir();
    float c = AxisPos(mContainerTrans);
    // Top to bottom with the container at 300 and an offset of 20, the item goes to -(300 + 20) =
    // -320, which is 20 below the view's top.
    float pos = s * (std::max(-s * c, 0.0f) + offset);
    if (mSupportScrollBar && mItemTotalCount > 0) {
        // Far down a long list the origin moves near the target first, so
        // that every position written to the (single-precision) transforms
        // stays small and exact.
        const double target = mItemPosMgr.GetItemPos(itemIndex);
        const double origin = OriginFor(target);
        // Only a target near the start of a list whose origin is 0 skips this and keeps the
        // position computed above.
        if (origin != mOrigin || origin != 0) {
            mOrigin = origin;
            pos = s * static_cast<float>(target - mOrigin);
            // Container plus item position must equal s * offset for the item to show at the
            // offset. With an origin 1,000 before the target and offset 20, top to bottom, the
            // item is at -1,000 and the container at 980.
            SetAxisPos(mContainerTrans, s * offset - pos);
        }
    }
    RecycleAllItem();
    Ref<LoopListItem> item = GetNewItemByIndex(itemIndex);
    if (!item) {
        ClearAllTmpRecycledItem();
        return;
    }
    PlaceItem(item.get(), pos);
    if (mSupportScrollBar) SetItemSize(itemIndex, item->ItemSize(), item->Padding());
    mItemList.push_back(item);
    UpdateContentSize();
    float vs = ViewPortSize();
    // Fills up to one viewport beyond each edge, more thoroughly than the usual distances might.
    // Recycling starts 100 further out, so the two limits do not meet.
    UpdateListView(vs + 100, vs + 100, vs, vs);
    AdjustPanelPos();
    ClearAllTmpRecycledItem();
}

// Closes the gaps a jump can leave at either end. The relayout comes first because the spans and
// the shift below count on the first item being at its proper position.
void LoopListView::AdjustPanelPos() {
    if (mItemList.empty()) return;
    UpdateAllShownItemsPos();
    float s = Dir();
    float viewSize = ViewPortSize();
    float contentSize = GetContentPanelSize();
    Span v = ViewSpan();
    Span f = ItemSpan(mItemList.front().get());
    // Too little content, or a gap before the first item: the first shown item is brought to the
    // view's start. With both set to 0, the relayout puts the item at its indexed position and
    // moves the container by the opposite amount.
    if (contentSize <= viewSize || f.start > v.start) {
        SetAxisPos(mContainerTrans, 0);
        PlaceItem(mItemList.front().get(), 0);
        UpdateAllShownItemsPos();
        return;
    }
    Span l = ItemSpan(Last());
    if (l.end < v.end) {
        float gap = v.end - l.end;
        LoopListItem* first = mItemList.front().get();
        // Moves the first item on purpose so that the relayout puts it back and moves the
        // container instead. Top to bottom with a gap of 40 and the container at 300, the item
        // goes 40 down, the relayout returns it, and the container ends at 260, so the content
        // closes the gap.
        PlaceItem(first, AxisPos(first->CachedRectFrame()) + s * gap);
        UpdateAllShownItemsPos();
    }
}

void LoopListView::RefreshAllShownItem() {
    if (mItemList.empty()) return;
    RefreshAllShownItemWithFirstIndex(mItemList.front()->ItemIndex());
}

// Replaces the shown items by as many new ones from the given index, stopping early where the
// callback gives none. All are first placed at the old first item's position; only the first one's
// place matters, as the relayout spreads the others and keeps the first where it was on screen.
void LoopListView::RefreshAllShownItemWithFirstIndex(int firstItemIndex) {
    size_t count = mItemList.size();
    if (count == 0) return;
    Vector2 pos = mItemList.front()->CachedRectFrame()->anchoredPosition();
    RecycleAllItem();
    for (size_t i = 0; i < count; ++i) {
        int index = firstItemIndex + static_cast<int>(i);
        Ref<LoopListItem> item = GetNewItemByIndex(index);
        if (!item) break;
        PlaceItem(item.get(), mIsVertList ? pos.y : pos.x);
        if (mSupportScrollBar) SetItemSize(index, item->ItemSize(), item->Padding());
        mItemList.push_back(item);
    }
    UpdateContentSize();
    UpdateAllShownItemsPos();
    ClearAllTmpRecycledItem();
}

// Starts from a single item at the given position and lets UpdateListView fill around it, so the
// number shown may change.
void LoopListView::RefreshAllShownItemWithFirstIndexAndPos(int firstItemIndex, Vector2 pos) {
    RecycleAllItem();
    Ref<LoopListItem> item = GetNewItemByIndex(firstItemIndex);
    if (!item) {
        ClearAllTmpRecycledItem();
        return;
    }
    PlaceItem(item.get(), mIsVertList ? pos.y : pos.x);
    if (mSupportScrollBar) SetItemSize(firstItemIndex, item->ItemSize(), item->Padding());
    mItemList.push_back(item);
    UpdateContentSize();
    UpdateAllShownItemsPos();
    UpdateListView(mDistanceForRecycle0, mDistanceForRecycle1, mDistanceForNew0, mDistanceForNew1);
    ClearAllTmpRecycledItem();
}

void LoopListView::RefreshItemByItemIndex(int itemIndex) {
    int count = static_cast<int>(mItemList.size());
    if (count == 0) return;
    int first = mItemList.front()->ItemIndex();
    if (itemIndex < first || itemIndex > first + count - 1) return;
    // Shown items have consecutive indexes, so the slot is a plain difference.
    size_t slot = static_cast<size_t>(itemIndex - first);
    Ref<LoopListItem> cur = mItemList[slot];
    Vector2 pos = cur->CachedRectFrame()->anchoredPosition();
    RecycleItemTmp(cur);
    Ref<LoopListItem> item = GetNewItemByIndex(itemIndex);
    if (!item) {
        RefreshAllShownItemWithFirstIndex(first);
        return;
    }
    mItemList[slot] = item;
    PlaceItem(item.get(), mIsVertList ? pos.y : pos.x);
    OnItemSizeChanged(itemIndex);
    ClearAllTmpRecycledItem();
}

// A new size may end the run that stopped the filling, so both directions are opened again and a
// later run is reported again.
void LoopListView::ResumeAfterSizelessRun() {
    if (!mSizelessReported) return;
    mSizelessReported = false;
    mNeedCheckNextMaxItem = true;
    mNeedCheckNextMinItem = true;
}

// To be called after a shown item's size has changed; an index that is not shown is ignored. The
// new size is stored first, as the content size and the positions are both worked out from it.
void LoopListView::OnItemSizeChanged(int itemIndex) {
    LoopListItem* item = GetShownItemByItemIndex(itemIndex);
    if (!item) return;
    ResumeAfterSizelessRun();
    if (mSupportScrollBar) SetItemSize(itemIndex, item->ItemSize(), item->Padding());
    UpdateContentSize();
    UpdateAllShownItemsPos();
}

// Rebuilds a template's pool and refills from the same first item and position.
void LoopListView::OnItemPrefabChanged(const std::string& prefabName) {
    auto it = mItemPoolDict.find(prefabName);
    if (it == mItemPoolDict.end()) return;
    ItemPrefabConfData* data = GetItemPrefabConfData(prefabName);
    if (!data) return;
    int firstIndex = -1;
    Vector2 pos{};
    if (!mItemList.empty()) {
        firstIndex = mItemList.front()->ItemIndex();
        pos = mItemList.front()->CachedRectFrame()->anchoredPosition();
    }
    // Shown items go back through the temporary lists into the pools before DestroyAllItem, so the
    // list keeps no reference to an instance of the old template.
    RecycleAllItem();
    ClearAllTmpRecycledItem();
    it->second->DestroyAllItem();
    it->second->Init(data->mItemPrefab, data->mPadding, data->mStartPosOffset, data->mInitCreateCount,
                     mContainerTrans);
    // With nothing shown before, the fill is left to the next Update.
    if (firstIndex >= 0) RefreshAllShownItemWithFirstIndexAndPos(firstIndex, pos);
}

LoopListItem* LoopListView::GetShownItemByItemIndex(int itemIndex) const {
    if (mItemList.empty()) return nullptr;
    int first = mItemList.front()->ItemIndex();
    int last = mItemList.back()->ItemIndex();
    if (itemIndex < first || itemIndex > last) return nullptr;
    return mItemList[static_cast<size_t>(itemIndex - first)].get();
}

LoopListItem* LoopListView::GetShownItemByIndex(int index) const {
    if (index < 0 || index >= static_cast<int>(mItemList.size())) return nullptr;
    return mItemList[static_cast<size_t>(index)].get();
}

// The index must be within the shown list; nothing is checked here.
LoopListItem* LoopListView::GetShownItemByIndexWithoutCheck(int index) const {
    return mItemList[static_cast<size_t>(index)].get();
}

int LoopListView::GetIndexInShownItemList(const LoopListItem* item) const {
    if (!item) return -1;
    for (size_t i = 0; i < mItemList.size(); ++i)
        if (mItemList[i].get() == item) return static_cast<int>(i);
    return -1;
}

void LoopListView::DoActionForEachShownItem(const std::function<void(LoopListItem*, const std::any&)>& action,
                                            const std::any& param) {
    if (!action) return;
    // The action may recycle or add items, which would upset a loop over the list itself. The copy
    // also holds a reference to each item during the loop.
    auto copy = mItemList;
    for (auto& item : copy) action(item.get(), param);
}

Vector3 LoopListView::GetItemCornerPosInViewPort(LoopListItem* item, ItemCornerEnum corner) {
    if (!item || !mViewPortRectTransform) return {};
    mItemWorldCorners = item->CachedRectFrame()->GetWorldCorners();
    return mViewPortRectTransform->InverseTransformPoint(mItemWorldCorners[static_cast<size_t>(corner)]);
}

// The index stores size and padding together: 50 with a padding of 10 is kept as 60. The padding
// of the highest index seen so far is remembered as well, because the content ends without it.
void LoopListView::SetItemSize(int itemIndex, float itemSize, float padding) {
    mItemPosMgr.SetItemSize(itemIndex, static_cast<double>(itemSize) + padding);
    if (itemIndex >= mLastItemIndex) {
        mLastItemIndex = itemIndex;
        mLastItemPadding = padding;
    }
}

// Length of the content from the origin on, without the last padding: three items of 50 with
// padding 10 and origin 0 give 180 - 10 = 170. The origin is taken off in double precision before
// the narrowing to float. Without scroll bar support, only the shown items count.
float LoopListView::GetContentPanelSize() {
    if (mSupportScrollBar) {
        double total = mItemPosMgr.mTotalSize > 0 ? mItemPosMgr.mTotalSize - mLastItemPadding : 0;
        return static_cast<float>(std::max(total - mOrigin, 0.0));
    }
    if (mItemList.empty()) return 0;
    float total = 0;
    for (auto& item : mItemList) total += item->ItemSizeWithPadding();
    return total - mItemList.back()->Padding();
}

void LoopListView::UpdateContentSize() {
    if (!mContainerTrans) return;
    float size = GetContentPanelSize();
    Rect r = mContainerTrans->rect();
    if (mIsVertList) {
        if (r.height != size) mContainerTrans->SetSizeWithCurrentAnchors(RectTransform::Axis::Vertical, size);
    } else {
        if (r.width != size) mContainerTrans->SetSizeWithCurrentAnchors(RectTransform::Axis::Horizontal, size);
    }
}

// Avoids a relayout while the positions still fit. Along the list, the first item must not start
// below 0 and the last must not end past the content; the lowest and highest known items must
// match those limits exactly. An item put before one at 0 starts at, say, -60, which triggers the
// relayout.
void LoopListView::CheckIfNeedUpdataItemPos() {
    if (mItemList.empty()) return;
    float s = Dir();
    float contentSize = GetContentPanelSize();
    LoopListItem* first = mItemList.front().get();
    LoopListItem* last = Last();
    float firstStart = s * AxisPos(first->CachedRectFrame());
    float lastEnd = s * AxisPos(last->CachedRectFrame()) + last->ItemSize();
    if (firstStart >= 0 && (first->ItemIndex() != mCurReadyMinItemIndex || firstStart == 0) &&
        lastEnd <= contentSize && (last->ItemIndex() != mCurReadyMaxItemIndex || lastEnd == contentSize))
        return;
    UpdateAllShownItemsPos();
}

// Lays the shown items end to end from the first one's proper start and moves the container the
// opposite way, so that the first item keeps its place on screen.
void LoopListView::UpdateAllShownItemsPos() {
    if (mItemList.empty()) return;
    float dt = Time::deltaTime();
    Vector2 cur = mContainerTrans->anchoredPosition();
    // The container's speed since the last frame, taken before the move below so that the
    // correction does not count as scrolling.
    mAdjustedVec = dt > 0 ? (cur - mLastFrameContainerPos) * (1.0f / dt) : Vector2{};
    float s = Dir();
    LoopListItem* first = mItemList.front().get();
    float start =
        mSupportScrollBar ? s * static_cast<float>(mItemPosMgr.GetItemPos(first->ItemIndex()) - mOrigin) : 0.0f;
    float d = start - AxisPos(first->CachedRectFrame());
    float pos = start;
    for (auto& item : mItemList) {
        PlaceItem(item.get(), pos);
        pos += s * item->ItemSizeWithPadding();
    }
    // Top to bottom, if the first item was at -100 and now belongs at -130, d is -30 and the
    // container goes from 100 to 130.
    if (d != 0) SetAxisPos(mContainerTrans, AxisPos(mContainerTrans) - d);
    // The drag is begun again from the moved container with the cached pointer data, so that it
    // goes on without a jump. The velocity is set again here and once more by the next Update.
    if (mIsDraging && mPointerEventData) {
        mScrollPane->OnBeginDrag(*mPointerEventData);
        mScrollPane->Rebuild();
        mScrollPane->setVelocity(mAdjustedVec);
        mNeedAdjustVec = true;
    }
}

// Repeats single changes until nothing is left to do, the frame's budget of added items is used up
// or the loop limit is hit. Content size and position checks are put off until the end, which
// works because each new item is placed against its neighbour.
void LoopListView::UpdateListView(float distanceForRecycle0, float distanceForRecycle1, float distanceForNew0,
                                  float distanceForNew1) {
    if (!mListViewInited) return;
    ++mListUpdateCheckFrameCount;
    int loop = 1;
    bool changed = true;
    mFilling = true;
    // The budget is the frame's: a jump or refresh and the frame's own step share it.
    const std::int64_t frame = virel::Time::frameCount();
    if (frame != mFillFrame) {
        mFillFrame = frame;
        mAddedThisFrame = 0;
    }
    while (loop < 9999 && mAddedThisFrame < kFillBudget) {
        const std::size_t before = mItemList.size();
        changed = UpdateForList(distanceForRecycle0, distanceForRecycle1, distanceForNew0, distanceForNew1);
        ++loop;
        if (!changed) break;
        if (mItemList.size() > before) ++mAddedThisFrame;  // at the budget, the next frame goes on
    }
    mFilling = false;
    // Both flags are passed by value, since the call clears them before acting on them.
    AfterShownItemsChanged(mContentSizePending, mPositionCheckPending);
    if (changed && loop >= 9999) {
        if (mIsVertList)
            Debug::LogError("UpdateListView Vertical while loop " + std::to_string(9999) + " times! something is wrong!");
        else
            Debug::LogError("UpdateListView  Horizontal while loop " + std::to_string(9999) + " times! something is wrong!");
    }
}

// Counts items without size inwards from the given edge; the first one with a size ends the count.
// A full run closes that direction by making the edge item the last known one. The error is logged
// once until sizes or the count change.
bool LoopListView::StopAtSizelessRun(bool atEnd) {
    // Items without size never cover the viewport, so filling would go on
    // for ever (9,999 more each frame). After a run of them the list stops
    // adding in that direction, as at the end of the data, until a size or
    // the count changes.
    const auto& list = mItemList;
    if (list.empty()) return false;
    const int n = static_cast<int>(list.size());
    int run = 0;
    for (int k = 0; k < n && run < kSizelessRun; ++k) {
        LoopListItem* item = (atEnd ? list[static_cast<size_t>(n - 1 - k)] : list[static_cast<size_t>(k)]).get();
        if (item->ItemSizeWithPadding() > 0) break;
        ++run;
    }
    if (run < kSizelessRun) return false;
    LoopListItem* edge = atEnd ? list.back().get() : list.front().get();
    if (atEnd) {
        mCurReadyMaxItemIndex = edge->ItemIndex();
        mNeedCheckNextMaxItem = false;
    } else {
        mCurReadyMinItemIndex = edge->ItemIndex();
        mNeedCheckNextMinItem = false;
    }
    if (!mSizelessReported) {
        mSizelessReported = true;
        Debug::LogError("LoopListView " + sceneObject().name() + ": item " + std::to_string(edge->ItemIndex()) +
                        " and the " + std::to_string(kSizelessRun - 1) + " " + (atEnd ? "before" : "after") +
                        " it have no size; the list adds no more items there until an item's size or the count changes");
    }
    return true;
}

// During a fill this only gathers what is needed, so that many added items cost one resize and one
// position check; otherwise it acts at once.
void LoopListView::AfterShownItemsChanged(bool contentSize, bool positions) {
    if (mFilling) {
        mContentSizePending |= contentSize;
        mPositionCheckPending |= positions;
        return;
    }
    mContentSizePending = mPositionCheckPending = false;
    if (contentSize) UpdateContentSize();
    if (positions) CheckIfNeedUpdataItemPos();
}

// Caps the number of items shown at once, for items so small that the view would take too many to
// cover. The error is not repeated once logged.
bool LoopListView::AtShownLimit() {
    if (static_cast<int>(mItemList.size()) < kMaxShownItems) return false;
    if (!mShownLimitReported) {
        mShownLimitReported = true;
        Debug::LogError("LoopListView " + sceneObject().name() + ": " + std::to_string(kMaxShownItems) +
                        " items shown and the view is still not covered; the items are too small, no more are added");
    }
    return true;
}

// The order is recycling at the start, recycling at the end, adding at the end, adding at the
// start. It stops at the first change, because the measured spans may no longer hold after it.
bool LoopListView::UpdateForList(float r0, float r1, float n0, float n1) {
    if (mItemTotalCount == 0) {
        if (!mItemList.empty()) RecycleAllItem();
        return false;
    }
    if (mItemList.empty()) return AddFirstItem();
    // One change per call: the caller repeats until nothing changes. Each
    // edge item's span is measured once (it costs two transform walks).
    const Span view = ViewSpan();
    if (RecycleIfFar(false, view, ItemSpan(mItemList.front().get()), r0)) return true;
    const Span last = ItemSpan(Last());
    return RecycleIfFar(true, view, last, r1) || AddItemAtEnd(view, last, n1) || AddItemAtStart(view, n0);
}

// Restarts an empty list at the scrolled position; a container pulled past the start counts as 0.
// With the index, origin 0, 250 scrolled and items of 60, it picks item 4 and places it at 240.
// Without the index, it puts item 0 at the scrolled position.
bool LoopListView::AddFirstItem() {
    const float s = Dir();
    float c = std::max(-s * AxisPos(mContainerTrans), 0.0f);
    int index = 0;
    float p = c;
    if (mSupportScrollBar) {
        double itemPos = 0;
        mItemPosMgr.GetItemIndexAndPosAtGivenPos(mOrigin + c, index, itemPos);
        p = static_cast<float>(itemPos - mOrigin);
    }
    Ref<LoopListItem> item = GetNewItemByIndex(index);
    if (!item) return false;
    if (mSupportScrollBar) SetItemSize(index, item->ItemSize(), item->Padding());
    mItemList.push_back(item);
    PlaceItem(item.get(), s * p);
    AfterShownItemsChanged(true, false);
    return true;
}

bool LoopListView::RecycleIfFar(bool atEnd, Span view, Span span, float distance) {
    LoopListItem* item = atEnd ? Last() : mItemList.front().get();
    // How far the item lies beyond the view's edge on its side.
    float beyond = atEnd ? span.start - view.end : view.start - span.end;
    // Nothing is recycled during a drag, nor is an item created in this same pass, which keeps
    // adding and recycling from undoing each other in one loop.
    if (mIsDraging || item->ItemCreatedCheckFrameCount() == mListUpdateCheckFrameCount || !(beyond > distance))
        return false;
    // This reference keeps the item alive between leaving the list and reaching its pool.
    Ref<LoopListItem> gone = atEnd ? mItemList.back() : mItemList.front();
    if (atEnd) mItemList.pop_back();
    else mItemList.erase(mItemList.begin());
    RecycleItemTmp(gone);
    // Without the index, content size and positions depend on which items are shown, so both need
    // another look. With it, they do not.
    if (!mSupportScrollBar) AfterShownItemsChanged(true, true);
    return true;
}

// Adds the next item while the last one ends less than `distance` beyond the view: with the view
// ending at 600, a last item ending at 820 and a distance of 300, 220 < 300 adds one.
bool LoopListView::AddItemAtEnd(Span view, Span lastSpan, float distance) {
    LoopListItem* last = Last();
    if (!(lastSpan.end - view.end < distance)) return false;
    if (last->ItemIndex() > mCurReadyMaxItemIndex) {
        mCurReadyMaxItemIndex = last->ItemIndex();
        mNeedCheckNextMaxItem = true;
    }
    int next = last->ItemIndex() + 1;
    // Indexes up to the highest known one may be asked for again at any time. Past it, the
    // callback is asked only while the flag is set, which saves a useless call each frame at the
    // end of the data.
    if (next > mCurReadyMaxItemIndex && !mNeedCheckNextMaxItem) return false;
    if (AtShownLimit()) return false;
    Ref<LoopListItem> item = GetNewItemByIndex(next);
    if (!item) {
        // The end of the data: no further look until the count changes.
        mCurReadyMaxItemIndex = last->ItemIndex();
        mNeedCheckNextMaxItem = false;
        AfterShownItemsChanged(false, true);
        return false;
    }
    if (mSupportScrollBar) SetItemSize(next, item->ItemSize(), item->Padding());
    // The new item starts where the last one ends with its padding: top to bottom, after an item
    // at -240 with size 50 and padding 10, it goes to -300.
    float pos = AxisPos(last->CachedRectFrame()) + Dir() * last->ItemSizeWithPadding();
    mItemList.push_back(item);
    PlaceItem(item.get(), pos);
    AfterShownItemsChanged(true, true);
    if (next > mCurReadyMaxItemIndex) mCurReadyMaxItemIndex = next;
    StopAtSizelessRun(true);
    return true;
}

// Mirror of AddItemAtEnd, with the lowest known index and its own flag.
bool LoopListView::AddItemAtStart(Span view, float distance) {
    LoopListItem* first = mItemList.front().get();
    if (!(view.start - ItemSpan(first).start < distance)) return false;
    if (first->ItemIndex() < mCurReadyMinItemIndex) {
        mCurReadyMinItemIndex = first->ItemIndex();
        mNeedCheckNextMinItem = true;
    }
    int prev = first->ItemIndex() - 1;
    if (prev < mCurReadyMinItemIndex && !mNeedCheckNextMinItem) return false;
    if (AtShownLimit()) return false;
    Ref<LoopListItem> item = GetNewItemByIndex(prev);
    if (!item) {
        mCurReadyMinItemIndex = first->ItemIndex();
        mNeedCheckNextMinItem = false;
        return false;
    }
    if (mSupportScrollBar) SetItemSize(prev, item->ItemSize(), item->Padding());
    // The step back is the new item's own size and padding, so it must exist and be measured
    // first. Top to bottom, 60 in front of an item at -240 gives -180; in front of one at 0 it
    // gives +60, which the position check then corrects.
    float pos = AxisPos(first->CachedRectFrame()) - Dir() * item->ItemSizeWithPadding();
    mItemList.push_front(item);
    PlaceItem(item.get(), pos);
    AfterShownItemsChanged(true, true);
    if (prev < mCurReadyMinItemIndex) mCurReadyMinItemIndex = prev;
    StopAtSizelessRun(false);
    return true;
}

// -------------------------------------------------------------------- dragging

void LoopListView::CacheDragPointerEventData(const PointerEventData& eventData) {
    if (!mPointerEventData) mPointerEventData = std::make_unique<PointerEventData>(&EventSystem::current());
    mPointerEventData->button = eventData.button;
    mPointerEventData->position = eventData.position;
    mPointerEventData->pointerPressRaycast = eventData.pointerPressRaycast;
    mPointerEventData->pointerCurrentRaycast = eventData.pointerCurrentRaycast;
}

void LoopListView::OnBeginDrag(PointerEventData& eventData) {
    if (eventData.button != InputButton::Left) return;
    mIsDraging = true;
    CacheDragPointerEventData(eventData);
    mCurSnapData.Clear();
    if (mOnBeginDragAction) mOnBeginDragAction();
}

void LoopListView::OnDrag(PointerEventData& eventData) {
    if (eventData.button != InputButton::Left) return;
    CacheDragPointerEventData(eventData);
    if (mOnDragingAction) mOnDragingAction();
}

// The drag state is cleared before the callback, so that a relayout started from there does not
// begin the drag again.
void LoopListView::OnEndDrag(PointerEventData& eventData) {
    if (eventData.button != InputButton::Left) return;
    mIsDraging = false;
    mPointerEventData.reset();
    if (mOnEndDragAction) mOnEndDragAction();
    ForceSnapUpdateCheck();
}

// ------------------------------------------------------------------- per frame

void LoopListView::Update() {
    if (!mListViewInited) return;
    if (mNeedAdjustVec) {
        mNeedAdjustVec = false;
        Vector2 v = mScrollPane->velocity();
        // The saved velocity is applied again only if the pane still moves the same way on the
        // list's axis; after a stop or a reversal it is dropped.
        float product = mIsVertList ? v.y * mAdjustedVec.y : v.x * mAdjustedVec.x;
        if (product > 0) mScrollPane->setVelocity(mAdjustedVec);
    }
    if (mSupportScrollBar) mItemPosMgr.Update(false);
    UpdateSnapMove();
    UpdateListView(mDistanceForRecycle0, mDistanceForRecycle1, mDistanceForNew0, mDistanceForNew1);
    KeepOriginNearTheView();
    ClearAllTmpRecycledItem();
    mLastFrameContainerPos = mContainerTrans->anchoredPosition();
}

// Moves the origin along with the view so that the float positions in the transforms stay small.
// The low and high limits leave a band in which nothing happens, so the origin does not move at
// every small scroll.
void LoopListView::KeepOriginNearTheView() {
    if (!mSupportScrollBar || mItemTotalCount <= 0 || mItemList.empty()) return;
    const float s = Dir();
    const double local = -s * AxisPos(mContainerTrans);
    if (local <= kOriginHigh && (local >= kOriginLow || mOrigin == 0)) return;
    const double origin = OriginFor(mOrigin + local);
    if (origin == mOrigin) return;
    // Top to bottom, moving the origin from 0 to 9,000 shifts the container by -9,000, for example
    // from 10,000 to 1,000.
    const float shift = s * static_cast<float>(origin - mOrigin);
    mOrigin = origin;
    // Items are placed again from the index against the new origin; the
    // relayout moves the container by the same amount, so nothing moves on
    // screen (a drag in progress is carried over by the relayout).
    UpdateAllShownItemsPos();
    UpdateContentSize();
    if (mIsVertList) {
        // The remembered container positions shift by the same amount, so that comparing them with
        // the new position does not show the jump as movement.
        mLastFrameContainerPos.y += shift;
        mLastSnapCheckPos.y += shift;
    } else {
        mLastFrameContainerPos.x += shift;
        mLastSnapCheckPos.x += shift;
    }
}

// Origin for a list position: a fixed lead before it, rounded down to a whole number and not below
// 0. Positions within the lead therefore keep the origin at the list's start.
double LoopListView::OriginFor(double listPos) const { return std::max(0.0, std::floor(listPos - kOriginLead)); }

}  // namespace Quillan::UI
