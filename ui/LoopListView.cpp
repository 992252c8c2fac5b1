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

// ---------------------------------------------------------------- LoopListItem

RectTransform* LoopListItem::CachedRectFrame() {
    if (!mCachedRectFrame) mCachedRectFrame = dynamic_cast<RectTransform*>(&transform());
    return mCachedRectFrame;
}

float LoopListItem::ItemSize() {
    RectTransform* rt = CachedRectFrame();
    if (!rt) return 0;
    Rect r = rt->rect();
    bool vertical = !mParentListView || mParentListView->IsVertList();
    return vertical ? r.height : r.width;
}

float LoopListItem::TopY() {
    if (!mParentListView || !mParentListView->IsVertList() || !CachedRectFrame()) return 0;
    float y = CachedRectFrame()->anchoredPosition().y;
    if (mParentListView->ArrangeType() == ListItemArrangeType::TopToBottom) return y;
    return y + CachedRectFrame()->rect().height;
}

float LoopListItem::BottomY() {
    if (!mParentListView || !mParentListView->IsVertList() || !CachedRectFrame()) return 0;
    float y = CachedRectFrame()->anchoredPosition().y;
    if (mParentListView->ArrangeType() == ListItemArrangeType::TopToBottom) return y - CachedRectFrame()->rect().height;
    return y;
}

float LoopListItem::LeftX() {
    if (!mParentListView || mParentListView->IsVertList() || !CachedRectFrame()) return 0;
    float x = CachedRectFrame()->anchoredPosition().x;
    if (mParentListView->ArrangeType() == ListItemArrangeType::LeftToRight) return x;
    return x - CachedRectFrame()->rect().width;
}

float LoopListItem::RightX() {
    if (!mParentListView || mParentListView->IsVertList() || !CachedRectFrame()) return 0;
    float x = CachedRectFrame()->anchoredPosition().x;
    if (mParentListView->ArrangeType() == ListItemArrangeType::LeftToRight) return x + CachedRectFrame()->rect().width;
    return x;
}

void LoopListItem::CopyFrom(const Component& source) {
    Behaviour::CopyFrom(source);
    if (auto* s = dynamic_cast<const LoopListItem*>(&source)) {
        mIndex = s->mIndex;
        mItemPrefabName = s->mItemPrefabName;
        mPadding = s->mPadding;
        mStartPosOffset = s->mStartPosOffset;
    }
}

// -------------------------------------------------------------------- ItemPool

int ItemPool::mCurItemIdCount = 0;

void ItemPool::Init(const Ref<SceneObject>& prefabObj, float padding, float startPosOffset, int createCount,
                    RectTransform* parent) {
    mPrefabObj = prefabObj;
    mPrefabName = prefabObj->name();
    mInitCreateCount = createCount;
    mPadding = padding;
    mStartPosOffset = startPosOffset;
    mItemParent = parent;
    mPrefabObj->SetActive(false);
    for (int i = 0; i < mInitCreateCount; ++i) {
        Ref<LoopListItem> item = CreateItem();
        if (!item) break;
        item->sceneObject().SetActive(false);
        mPooledItemList.push_back(item);
    }
}

Ref<LoopListItem> ItemPool::CreateItem() {
    Ref<SceneObject> obj = SceneObject::Instantiate(*mPrefabObj, Vector3{}, Quaternion::Identity(), mItemParent);
    if (!obj) return nullptr;
    obj->SetActive(true);
    Transform& t = obj->transform();
    t.setLocalScale({1, 1, 1});
    t.setLocalPosition({0, 0, 0});
    t.setLocalRotation(Quaternion::Identity());
    Ref<LoopListItem> item = obj->GetComponent<LoopListItem>();
    if (!item) item = obj->AddComponent<LoopListItem>();
    item->SetItemPrefabName(mPrefabName);
    item->SetStartPosOffset(mStartPosOffset);
    return item;
}

Ref<LoopListItem> ItemPool::GetItem() {
    ++mCurItemIdCount;
    Ref<LoopListItem> item;
    if (!mTmpPooledItemList.empty()) {
        item = mTmpPooledItemList.back();
        mTmpPooledItemList.pop_back();
    } else if (!mPooledItemList.empty()) {
        item = mPooledItemList.back();
        mPooledItemList.pop_back();
        item->sceneObject().SetActive(true);
    } else {
        item = CreateItem();
    }
    if (!item) return nullptr;
    item->SetPadding(mPadding);
    item->SetItemId(mCurItemIdCount);
    return item;
}

void ItemPool::RecycleItem(const Ref<LoopListItem>& item) { mTmpPooledItemList.push_back(item); }

void ItemPool::ClearTmpRecycledItem() {
    if (mTmpPooledItemList.empty()) return;
    for (auto& item : mTmpPooledItemList) {
        if (!Alive(item)) continue;
        item->sceneObject().SetActive(false);
        mPooledItemList.push_back(item);
    }
    mTmpPooledItemList.clear();
}

void ItemPool::DestroyAllItem() {
    ClearTmpRecycledItem();
    for (auto& item : mPooledItemList)
        if (Alive(item)) Object::DestroyImmediate(item->sceneObjectRef());
    mPooledItemList.clear();
}

// --------------------------------------------------------------- ItemSizeGroup

ItemSizeGroup::ItemSizeGroup(int index, double itemDefaultSize)
    : mItemCount(kCount), mGroupSize(kCount * itemDefaultSize), mGroupIndex(index), mItemDefaultSize(itemDefaultSize) {}

ItemSizeGroup::ItemSizeGroup(const ItemSizeGroup& o)
    : mItemCount(o.mItemCount),
      mDirtyBeginIndex(o.mDirtyBeginIndex),
      mGroupSize(o.mGroupSize),
      mGroupStartPos(o.mGroupStartPos),
      mGroupEndPos(o.mGroupEndPos),
      mGroupIndex(o.mGroupIndex),
      mItemDefaultSize(o.mItemDefaultSize),
      mSizes(o.mSizes ? std::make_unique<Sizes>(*o.mSizes) : nullptr) {}

ItemSizeGroup& ItemSizeGroup::operator=(const ItemSizeGroup& o) {
    if (this != &o) *this = ItemSizeGroup(o);
    return *this;
}

double ItemSizeGroup::ItemSize(int index) const {
    return mSizes ? mSizes->size[static_cast<size_t>(index)] : mItemDefaultSize;
}

double ItemSizeGroup::ItemStart(int index) const {
    return mSizes ? mSizes->start[static_cast<size_t>(index)] : index * mItemDefaultSize;
}

double ItemSizeGroup::SetItemSize(int index, double size) {
    const double old = ItemSize(index);
    if (old == size) return 0;
    if (!mSizes) {
        // The first size that differs from the default gets the group its arrays.
        mSizes = std::make_unique<Sizes>();
        for (int k = 0; k < kCount; ++k) {
            mSizes->size[static_cast<size_t>(k)] = mItemDefaultSize;
            mSizes->start[static_cast<size_t>(k)] = k * mItemDefaultSize;
        }
    }
    mSizes->size[static_cast<size_t>(index)] = size;
    if (index < mDirtyBeginIndex) mDirtyBeginIndex = index;
    const double diff = size - old;
    mGroupSize += diff;
    return diff;
}

void ItemSizeGroup::UpdateAllItemStartPos() {
    if (mDirtyBeginIndex >= mItemCount || !mSizes) {
        mDirtyBeginIndex = kCount;
        return;
    }
    int begin = std::max(mDirtyBeginIndex, 1);
    auto& start = mSizes->start;
    auto& size = mSizes->size;
    start[0] = 0;
    for (int k = begin; k < mItemCount; ++k)
        start[static_cast<size_t>(k)] = start[static_cast<size_t>(k - 1)] + size[static_cast<size_t>(k - 1)];
    mDirtyBeginIndex = mItemCount;
}

void ItemSizeGroup::SetItemCount(int count) {
    if (count == mItemCount) return;
    // Slots that come back into use need their start positions again.
    if (count > mItemCount) mDirtyBeginIndex = std::min(mDirtyBeginIndex, mItemCount);
    mItemCount = count;
    if (!mSizes) {
        mGroupSize = count * mItemDefaultSize;
        return;
    }
    double size = 0;
    for (int k = 0; k < count; ++k) size += mSizes->size[static_cast<size_t>(k)];
    mGroupSize = size;
}

int ItemSizeGroup::GetItemIndexByPos(double pos) const {
    if (!mSizes) {
        if (mItemDefaultSize <= 0) return pos == 0 && mItemCount > 0 ? 0 : -1;
        if (pos < 0 || pos > mItemCount * mItemDefaultSize) return -1;
        return std::min(static_cast<int>(pos / mItemDefaultSize), mItemCount - 1);
    }
    int lo = 0, hi = mItemCount - 1;
    while (lo <= hi) {
        int mid = (lo + hi) / 2;
        double start = mSizes->start[static_cast<size_t>(mid)];
        double end = start + mSizes->size[static_cast<size_t>(mid)];
        if (pos >= start && pos <= end) return mid;
        if (pos > end) lo = mid + 1;
        else hi = mid - 1;
    }
    return -1;
}

// ------------------------------------------------------------------ ItemPosMgr

void ItemPosMgr::SetItemMaxCount(int maxCount) {
    mDirtyBeginIndex = 0;
    mTotalSize = 0;
    mItemCount = std::max(maxCount, 0);
    size_t groups = static_cast<size_t>((mItemCount + mItemMaxCountPerGroup - 1) / mItemMaxCountPerGroup);
    if (mItemSizeGroupList.size() > groups) mItemSizeGroupList.resize(groups, ItemSizeGroup(0, mItemDefaultSize));
    mItemSizeGroupList.reserve(groups);
    while (mItemSizeGroupList.size() < groups)
        mItemSizeGroupList.emplace_back(static_cast<int>(mItemSizeGroupList.size()), mItemDefaultSize);
    for (size_t g = 0; g < groups; ++g) {
        int count = mItemMaxCountPerGroup;
        if (g + 1 == groups) {
            int rest = mItemCount % mItemMaxCountPerGroup;
            count = rest == 0 ? mItemMaxCountPerGroup : rest;
        }
        mItemSizeGroupList[g].SetItemCount(count);
        mTotalSize += mItemSizeGroupList[g].mGroupSize;
    }
    if (groups == 0) mDirtyBeginIndex = INT_MAX;
}

void ItemPosMgr::SetItemSize(int itemIndex, double size) {
    if (itemIndex < 0 || itemIndex >= mItemCount) return;
    int g = itemIndex / mItemMaxCountPerGroup;
    double diff = mItemSizeGroupList[static_cast<size_t>(g)].SetItemSize(itemIndex % mItemMaxCountPerGroup, size);
    if (diff != 0) {
        if (g < mDirtyBeginIndex) mDirtyBeginIndex = g;
        mTotalSize += diff;
    }
}

void ItemPosMgr::UpdateGroup(int g) {
    ItemSizeGroup& grp = mItemSizeGroupList[static_cast<size_t>(g)];
    grp.UpdateAllItemStartPos();
    grp.mGroupStartPos = g == 0 ? 0 : mItemSizeGroupList[static_cast<size_t>(g - 1)].mGroupEndPos;
    grp.mGroupEndPos = grp.mGroupStartPos + grp.mGroupSize;
    mDirtyBeginIndex = g + 1;
}

void ItemPosMgr::Update(bool updateAll) {
    int n = static_cast<int>(mItemSizeGroupList.size());
    int done = 0;
    for (int g = mDirtyBeginIndex; g < n; ++g) {
        UpdateGroup(g);
        if (!updateAll && ++done >= 2) break;
    }
    if (mDirtyBeginIndex >= n) mDirtyBeginIndex = INT_MAX;
}

double ItemPosMgr::GetItemPos(int itemIndex) {
    if (itemIndex < 0 || itemIndex >= mItemCount) return 0;
    int g = itemIndex / mItemMaxCountPerGroup;
    // Only the groups up to this one matter for its position.
    int n = static_cast<int>(mItemSizeGroupList.size());
    for (int k = mDirtyBeginIndex; k <= g && k < n; ++k) UpdateGroup(k);
    if (mDirtyBeginIndex >= n) mDirtyBeginIndex = INT_MAX;
    return mItemSizeGroupList[static_cast<size_t>(g)].GetItemStartPos(itemIndex % mItemMaxCountPerGroup);
}

bool ItemPosMgr::GetItemIndexAndPosAtGivenPos(double pos, int& index, double& itemPos) {
    index = 0;
    itemPos = 0;
    Update(true);
    int lo = 0, hi = static_cast<int>(mItemSizeGroupList.size()) - 1;
    while (lo <= hi) {
        int mid = (lo + hi) / 2;
        ItemSizeGroup& g = mItemSizeGroupList[static_cast<size_t>(mid)];
        if (pos >= g.mGroupStartPos && pos <= g.mGroupEndPos) {
            int i = g.GetItemIndexByPos(pos - g.mGroupStartPos);
            if (i < 0) return false;
            index = i + mid * mItemMaxCountPerGroup;
            itemPos = g.GetItemStartPos(i);
            return true;
        }
        if (pos > g.mGroupEndPos) lo = mid + 1;
        else hi = mid - 1;
    }
    return false;
}

// ---------------------------------------------------------------- LoopListView

LoopListView::LoopListView() = default;
LoopListView::~LoopListView() = default;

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

void LoopListView::PlaceItem(LoopListItem* item, float axisPos) {
    RectTransform* rt = item->CachedRectFrame();
    if (mIsVertList) rt->setAnchoredPosition({item->StartPosOffset(), axisPos});
    else rt->setAnchoredPosition({axisPos, item->StartPosOffset()});
}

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

LoopListView::Span LoopListView::ViewSpan() const {
    const auto& c = mViewPortRectLocalCorners;
    if (mIsVertList) {
        float bottom = c[0].y, top = c[1].y;
        return Dir() < 0 ? Span{-top, -bottom} : Span{bottom, top};
    }
    float left = c[1].x, right = c[2].x;
    return Dir() < 0 ? Span{-right, -left} : Span{left, right};
}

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
        Vector2 size = vp->rect().size();
        Vector3 lp = vp->localPosition();
        AdjustPivot(vp);
        Vector2 np = vp->pivot();
        Vector3 scale = vp->localScale();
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

void LoopListView::AttachScrollBarListener() {
    Ref<Scrollbar> bar = mIsVertList ? mScrollPane->verticalScrollbar : mScrollPane->horizontalScrollbar;
    if (!Alive(bar)) return;
    auto listener = EventTriggerListener::Get(bar->sceneObjectRef());
    if (!listener || listener == mScrollBarClickEventListener) return;
    mScrollBarClickEventListener = listener;
    std::weak_ptr<Object> weak = weak_from_this();
    listener->onDown.AddListener([this, weak](const Ref<SceneObject>&, PointerEventData*) {
        if (auto alive = weak.lock(); alive && !alive->IsDestroyed()) mCurSnapData.Clear();
    });
    listener->onUp.AddListener([this, weak](const Ref<SceneObject>&, PointerEventData*) {
        if (auto alive = weak.lock(); alive && !alive->IsDestroyed()) ForceSnapUpdateCheck();
    });
}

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
        AdjustAnchor(rt);
        AdjustPivot(rt);
        if (!data.mItemPrefab->GetComponent<LoopListItem>()) data.mItemPrefab->AddComponent<LoopListItem>();
        auto pool = std::make_unique<ItemPool>();
        pool->Init(data.mItemPrefab, data.mPadding, data.mStartPosOffset, data.mInitCreateCount, mContainerTrans);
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

Ref<LoopListItem> LoopListView::GetNewItemByIndex(int index) {
    // A bounded list has no negative indexes, with or without the position index.
    if (index < 0 && (mSupportScrollBar || mItemTotalCount > 0)) return nullptr;
    if (mItemTotalCount > 0 && index >= mItemTotalCount) return nullptr;
    if (!mOnGetItemByIndex) return nullptr;
    Ref<LoopListItem> item = mOnGetItemByIndex(this, index);
    if (!item) return nullptr;
    item->SetItemIndex(index);
    item->SetItemCreatedCheckFrameCount(mListUpdateCheckFrameCount);
    return item;
}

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

void LoopListView::SetListItemCount(int itemCount, bool resetPos) {
    if (!mListViewInited) return;
    if (itemCount == mItemTotalCount) return;
    mCurSnapData.Clear();
    mItemTotalCount = itemCount;
    mSizelessReported = false;
    if (mItemTotalCount < 0) mSupportScrollBar = false;
    mItemPosMgr.SetItemMaxCount(mSupportScrollBar ? mItemTotalCount : 0);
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
    mNeedCheckNextMaxItem = true;
    mNeedCheckNextMinItem = true;
    if (resetPos || mItemList.empty()) {
        MovePanelToItemIndex(0, 0);
        return;
    }
    int maxItemIndex = mItemTotalCount - 1;
    if (mItemTotalCount < 0 || Last()->ItemIndex() <= maxItemIndex) {
        UpdateContentSize();
        UpdateAllShownItemsPos();
        return;
    }
    MovePanelToItemIndex(maxItemIndex, 0);
}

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
    float pos = s * (std::max(-s * c, 0.0f) + offset);
    if (mSupportScrollBar && mItemTotalCount > 0) {
        // Far down a long list the origin moves near the target first, so
        // that every position written to the (single-precision) transforms
        // stays small and exact.
        const double target = mItemPosMgr.GetItemPos(itemIndex);
        const double origin = OriginFor(target);
        if (origin != mOrigin || origin != 0) {
            mOrigin = origin;
            pos = s * static_cast<float>(target - mOrigin);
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
    UpdateListView(vs + 100, vs + 100, vs, vs);
    AdjustPanelPos();
    ClearAllTmpRecycledItem();
}

void LoopListView::AdjustPanelPos() {
    if (mItemList.empty()) return;
    UpdateAllShownItemsPos();
    float s = Dir();
    float viewSize = ViewPortSize();
    float contentSize = GetContentPanelSize();
    Span v = ViewSpan();
    Span f = ItemSpan(mItemList.front().get());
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
        PlaceItem(first, AxisPos(first->CachedRectFrame()) + s * gap);
        UpdateAllShownItemsPos();
    }
}

void LoopListView::RefreshAllShownItem() {
    if (mItemList.empty()) return;
    RefreshAllShownItemWithFirstIndex(mItemList.front()->ItemIndex());
}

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

void LoopListView::ResumeAfterSizelessRun() {
    if (!mSizelessReported) return;
    mSizelessReported = false;
    mNeedCheckNextMaxItem = true;
    mNeedCheckNextMinItem = true;
}

void LoopListView::OnItemSizeChanged(int itemIndex) {
    LoopListItem* item = GetShownItemByItemIndex(itemIndex);
    if (!item) return;
    ResumeAfterSizelessRun();
    if (mSupportScrollBar) SetItemSize(itemIndex, item->ItemSize(), item->Padding());
    UpdateContentSize();
    UpdateAllShownItemsPos();
}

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
    RecycleAllItem();
    ClearAllTmpRecycledItem();
    it->second->DestroyAllItem();
    it->second->Init(data->mItemPrefab, data->mPadding, data->mStartPosOffset, data->mInitCreateCount,
                     mContainerTrans);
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
    auto copy = mItemList;
    for (auto& item : copy) action(item.get(), param);
}

Vector3 LoopListView::GetItemCornerPosInViewPort(LoopListItem* item, ItemCornerEnum corner) {
    if (!item || !mViewPortRectTransform) return {};
    mItemWorldCorners = item->CachedRectFrame()->GetWorldCorners();
    return mViewPortRectTransform->InverseTransformPoint(mItemWorldCorners[static_cast<size_t>(corner)]);
}

void LoopListView::SetItemSize(int itemIndex, float itemSize, float padding) {
    mItemPosMgr.SetItemSize(itemIndex, static_cast<double>(itemSize) + padding);
    if (itemIndex >= mLastItemIndex) {
        mLastItemIndex = itemIndex;
        mLastItemPadding = padding;
    }
}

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

void LoopListView::UpdateAllShownItemsPos() {
    if (mItemList.empty()) return;
    float dt = Time::deltaTime();
    Vector2 cur = mContainerTrans->anchoredPosition();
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
    if (d != 0) SetAxisPos(mContainerTrans, AxisPos(mContainerTrans) - d);
    if (mIsDraging && mPointerEventData) {
        mScrollPane->OnBeginDrag(*mPointerEventData);
        mScrollPane->Rebuild();
        mScrollPane->setVelocity(mAdjustedVec);
        mNeedAdjustVec = true;
    }
}

void LoopListView::UpdateListView(float distanceForRecycle0, float distanceForRecycle1, float distanceForNew0,
                                  float distanceForNew1) {
    if (!mListViewInited) return;
    ++mListUpdateCheckFrameCount;
    int loop = 1;
    bool changed = true;
    while (loop < 9999) {
        changed = UpdateForList(distanceForRecycle0, distanceForRecycle1, distanceForNew0, distanceForNew1);
        ++loop;
        if (!changed) break;
    }
    if (changed && loop >= 9999) {
        if (mIsVertList)
            Debug::LogError("UpdateListView Vertical while loop " + std::to_string(9999) + " times! something is wrong!");
        else
            Debug::LogError("UpdateListView  Horizontal while loop " + std::to_string(9999) + " times! something is wrong!");
    }
}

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

bool LoopListView::UpdateForList(float r0, float r1, float n0, float n1) {
    float s = Dir();
    if (mItemTotalCount == 0) {
        if (!mItemList.empty()) RecycleAllItem();
        return false;
    }
    if (mItemList.empty()) {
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
        UpdateContentSize();
        return true;
    }
    Span v = ViewSpan();
    LoopListItem* first = mItemList.front().get();
    Span f = ItemSpan(first);
    if (!mIsDraging && first->ItemCreatedCheckFrameCount() != mListUpdateCheckFrameCount && v.start - f.end > r0) {
        Ref<LoopListItem> gone = mItemList.front();
        mItemList.erase(mItemList.begin());
        RecycleItemTmp(gone);
        if (!mSupportScrollBar) {
            UpdateContentSize();
            CheckIfNeedUpdataItemPos();
        }
        return true;
    }
    LoopListItem* last = Last();
    Span l = ItemSpan(last);
    if (!mIsDraging && last->ItemCreatedCheckFrameCount() != mListUpdateCheckFrameCount && l.start - v.end > r1) {
        Ref<LoopListItem> gone = mItemList.back();
        mItemList.pop_back();
        RecycleItemTmp(gone);
        if (!mSupportScrollBar) {
            UpdateContentSize();
            CheckIfNeedUpdataItemPos();
        }
        return true;
    }
    if (l.end - v.end < n1) {
        if (last->ItemIndex() > mCurReadyMaxItemIndex) {
            mCurReadyMaxItemIndex = last->ItemIndex();
            mNeedCheckNextMaxItem = true;
        }
        int next = last->ItemIndex() + 1;
        if (next <= mCurReadyMaxItemIndex || mNeedCheckNextMaxItem) {
            Ref<LoopListItem> item = GetNewItemByIndex(next);
            if (!item) {
                mCurReadyMaxItemIndex = last->ItemIndex();
                mNeedCheckNextMaxItem = false;
                CheckIfNeedUpdataItemPos();
            } else {
                if (mSupportScrollBar) SetItemSize(next, item->ItemSize(), item->Padding());
                float pos = AxisPos(last->CachedRectFrame()) + s * last->ItemSizeWithPadding();
                mItemList.push_back(item);
                PlaceItem(item.get(), pos);
                UpdateContentSize();
                CheckIfNeedUpdataItemPos();
                if (next > mCurReadyMaxItemIndex) mCurReadyMaxItemIndex = next;
                StopAtSizelessRun(true);
                return true;
            }
        }
    }
    first = mItemList.front().get();
    f = ItemSpan(first);
    if (v.start - f.start < n0) {
        if (first->ItemIndex() < mCurReadyMinItemIndex) {
            mCurReadyMinItemIndex = first->ItemIndex();
            mNeedCheckNextMinItem = true;
        }
        int prev = first->ItemIndex() - 1;
        if (prev >= mCurReadyMinItemIndex || mNeedCheckNextMinItem) {
            Ref<LoopListItem> item = GetNewItemByIndex(prev);
            if (!item) {
                mCurReadyMinItemIndex = first->ItemIndex();
                mNeedCheckNextMinItem = false;
                return false;
            }
            if (mSupportScrollBar) SetItemSize(prev, item->ItemSize(), item->Padding());
            float pos = AxisPos(first->CachedRectFrame()) - s * item->ItemSizeWithPadding();
            mItemList.insert(mItemList.begin(), item);
            PlaceItem(item.get(), pos);
            UpdateContentSize();
            CheckIfNeedUpdataItemPos();
            if (prev < mCurReadyMinItemIndex) mCurReadyMinItemIndex = prev;
            StopAtSizelessRun(false);
            return true;
        }
    }
    return false;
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

void LoopListView::KeepOriginNearTheView() {
    if (!mSupportScrollBar || mItemTotalCount <= 0 || mItemList.empty()) return;
    const float s = Dir();
    const double local = -s * AxisPos(mContainerTrans);
    if (local <= kOriginHigh && (local >= kOriginLow || mOrigin == 0)) return;
    const double origin = OriginFor(mOrigin + local);
    if (origin == mOrigin) return;
    const float shift = s * static_cast<float>(origin - mOrigin);
    mOrigin = origin;
    // Items are placed again from the index against the new origin; the
    // relayout moves the container by the same amount, so nothing moves on
    // screen (a drag in progress is carried over by the relayout).
    UpdateAllShownItemsPos();
    UpdateContentSize();
    if (mIsVertList) {
        mLastFrameContainerPos.y += shift;
        mLastSnapCheckPos.y += shift;
    } else {
        mLastFrameContainerPos.x += shift;
        mLastSnapCheckPos.x += shift;
    }
}

double LoopListView::OriginFor(double listPos) const { return std::max(0.0, std::floor(listPos - kOriginLead)); }

// -------------------------------------------------------------------- snapping

void LoopListView::ForceSnapUpdateCheck() {
    if (mLeftSnapUpdateExtraCount <= 0) mLeftSnapUpdateExtraCount = 1;
}

void LoopListView::SetSnapTargetItemIndex(int itemIndex) {
    mCurSnapData.mSnapTargetIndex = itemIndex;
    mCurSnapData.mSnapStatus = SnapStatus::TargetHasSet;
    mCurSnapData.mIsForceSnapTo = true;
}

void LoopListView::FinishSnapImmediately() { UpdateSnapMove(true); }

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
    switch (mArrangeType) {
        case ListItemArrangeType::TopToBottom: return edge - size * (1 - mItemSnapPivot.y);
        case ListItemArrangeType::BottomToTop: return edge + size * mItemSnapPivot.y;
        case ListItemArrangeType::LeftToRight: return edge + size * mItemSnapPivot.x;
        case ListItemArrangeType::RightToLeft: return edge - size * (1 - mItemSnapPivot.x);
    }
    return edge;
}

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
            break;
        }
        edge += s * item->ItemSizeWithPadding();
    }
    if (nearest >= 0) {
        LoopListItem* item = mItemList[static_cast<size_t>(nearest)].get();
        int index = item->ItemIndex();
        if (index != mCurSnapNearestItemIndex) {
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
        item->SetDistanceWithViewPortSnapCenter(v - ItemSnapPoint(edge, item->ItemSize()));
        edge += s * item->ItemSizeWithPadding();
    }
}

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
    float lo, hi;
    ScrollRange(lo, hi);
    float pos = AxisPos(mContainerTrans);
    return pos >= lo - 3 && pos <= hi + 3;
}

void LoopListView::UpdateCurSnapData() {
    SnapData& d = mCurSnapData;
    if (d.mSnapStatus == SnapStatus::SnapMoveFinish) {
        if (d.mSnapTargetIndex == mCurSnapNearestItemIndex) return;
        d.mSnapStatus = SnapStatus::NoTargetSet;
    }
    if (d.mSnapStatus == SnapStatus::SnapMoving) {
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
    if ((mIsVertList ? vel.y : vel.x) != 0) mScrollPane->StopMovement();
    float old = mCurSnapData.mCurSnapVal;
    bool finished = false;
    if (!immediate) {
        mCurSnapData.mCurSnapVal = SmoothDamp(mCurSnapData.mCurSnapVal, mCurSnapData.mTargetSnapVal, mSmoothDumpVel,
                                              mSmoothDumpRate, Time::deltaTime());
    }
    if (immediate || std::fabs(mCurSnapData.mTargetSnapVal - mCurSnapData.mCurSnapVal) < mSnapFinishThreshold) {
        mCurSnapData.mCurSnapVal = mCurSnapData.mTargetSnapVal;
        mCurSnapData.mSnapStatus = SnapStatus::SnapMoveFinish;
        mSmoothDumpVel = 0;
        finished = true;
    }
    float delta = mCurSnapData.mCurSnapVal - old;
    float lo, hi;
    ScrollRange(lo, hi);
    float pos = AxisPos(mContainerTrans) + delta;
    if (lo <= hi) pos = std::clamp(pos, lo, hi);
    SetAxisPos(mContainerTrans, pos);
    if (finished && mOnSnapItemFinished)
        if (LoopListItem* item = GetShownItemByItemIndex(mCurSnapNearestItemIndex)) mOnSnapItemFinished(this, item);
}

}  // namespace Quillan::UI
