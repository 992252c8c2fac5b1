#pragma once
// A virtualised scrolling list on a scroll pane. Of a list of any length
// (negative count: unbounded in both directions) only the items near the
// viewport exist: they are asked for by index through a callback, taken
// from per-template pools, laid out one after another along the list's axis
// with their own sizes and paddings, recycled when they move far enough out
// of the viewport and created as the viewport nears an edge. Optional: an
// exact position index over all item sizes (for a scroll bar and jumps by
// position), snapping the nearest item to a point of the viewport, and
// jumping to an item index.

#include <any>
#include <array>
#include <climits>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/Component.h"
#include "engine/SceneObject.h"
#include "engine/input/EventHandlers.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/ScrollPane.h"
#include "ui/ItemPool.h"
#include "ui/ItemPosMgr.h"
#include "ui/LoopListItem.h"

namespace Quillan::UI {

class EventTriggerListener;
class LoopListView;

enum class ListItemArrangeType : std::int32_t { TopToBottom = 0, BottomToTop = 1, LeftToRight = 2, RightToLeft = 3 };
enum class SnapStatus : std::int32_t { NoTargetSet = 0, TargetHasSet = 1, SnapMoving = 2, SnapMoveFinish = 3 };
enum class ItemCornerEnum : std::int32_t { LeftBottom = 0, LeftTop = 1, RightTop = 2, RightBottom = 3 };

class LoopListViewInitParam {
public:
    float mDistanceForRecycle0 = 300;
    float mDistanceForNew0 = 200;
    float mDistanceForRecycle1 = 300;
    float mDistanceForNew1 = 200;
    float mSmoothDumpRate = 0.3f;
    float mSnapFinishThreshold = 0.01f;
    float mSnapVecThreshold = 145;
    float mItemDefaultWithPaddingSize = 20;

    static LoopListViewInitParam CopyDefaultInitParam() { return {}; }
};

struct ItemPrefabConfData {
    virel::Ref<virel::SceneObject> mItemPrefab;
    float mPadding = 0;
    int mInitCreateCount = 0;
    float mStartPosOffset = 0;
};

struct SnapData {
    SnapStatus mSnapStatus = SnapStatus::NoTargetSet;
    int mSnapTargetIndex = 0;
    float mTargetSnapVal = 0;
    float mCurSnapVal = 0;
    bool mIsForceSnapTo = false;
    void Clear() {
        mSnapStatus = SnapStatus::NoTargetSet;
        mIsForceSnapTo = false;
    }
};

class LoopListView : public virel::Behaviour,
                     public virel::IBeginDragHandler,
                     public virel::IDragHandler,
                     public virel::IEndDragHandler {
public:
    using GetItemByIndex = std::function<virel::Ref<LoopListItem>(LoopListView*, int)>;
    using ItemCallback = std::function<void(LoopListView*, LoopListItem*)>;

    LoopListView();
    ~LoopListView() override;
    std::string TypeName() const override { return "LoopListView"; }

    // Scene-editor settings.
    std::vector<ItemPrefabConfData> mItemPrefabDataList;
    ListItemArrangeType mArrangeType = ListItemArrangeType::TopToBottom;
    bool mSupportScrollBar = true;
    bool mItemSnapEnable = false;
    virel::Vector2 mViewPortSnapPivot{};
    virel::Vector2 mItemSnapPivot{};

    ListItemArrangeType ArrangeType() const { return mArrangeType; }
    void SetArrangeType(ListItemArrangeType v) { mArrangeType = v; }
    bool SupportScrollBar() const { return mSupportScrollBar; }
    void SetSupportScrollBar(bool v) { mSupportScrollBar = v; }
    bool ItemSnapEnable() const { return mItemSnapEnable; }
    void SetItemSnapEnable(bool v) { mItemSnapEnable = v; }

    // Callbacks.
    std::function<void()> mOnBeginDragAction;
    std::function<void()> mOnDragingAction;
    std::function<void()> mOnEndDragAction;
    ItemCallback mOnSnapItemFinished;
    ItemCallback mOnSnapNearestChanged;

    void InitListView(int itemTotalCount, GetItemByIndex onGetItemByIndex,
                      const LoopListViewInitParam* initParam = nullptr);
    void SetListItemCount(int itemCount, bool resetPos = true);
    virel::Ref<LoopListItem> NewListViewItem(const std::string& itemPrefabName);
    void MovePanelToItemIndex(int itemIndex, float offset);
    void RefreshAllShownItem();
    void RefreshAllShownItemWithFirstIndex(int firstItemIndex);
    void RefreshAllShownItemWithFirstIndexAndPos(int firstItemIndex, virel::Vector2 pos);
    void RefreshItemByItemIndex(int itemIndex);
    void OnItemSizeChanged(int itemIndex);
    void OnItemPrefabChanged(const std::string& prefabName);
    void ResetListView();

    LoopListItem* GetShownItemByItemIndex(int itemIndex) const;
    LoopListItem* GetShownItemByIndex(int index) const;
    LoopListItem* GetShownItemByIndexWithoutCheck(int index) const;
    int GetIndexInShownItemList(const LoopListItem* item) const;
    int ShownItemCount() const { return static_cast<int>(mItemList.size()); }
    void DoActionForEachShownItem(const std::function<void(LoopListItem*, const std::any&)>& action,
                                  const std::any& param);
    virel::Vector3 GetItemCornerPosInViewPort(LoopListItem* item, ItemCornerEnum corner = ItemCornerEnum::LeftBottom);
    ItemPrefabConfData* GetItemPrefabConfData(const std::string& prefabName);

    float ViewPortSize() const { return mIsVertList ? ViewPortHeight() : ViewPortWidth(); }
    float ViewPortWidth() const;
    float ViewPortHeight() const;
    int ItemTotalCount() const { return mItemTotalCount; }
    bool IsVertList() const { return mIsVertList; }
    bool IsDraging() const { return mIsDraging; }
    virel::RectTransform* ContainerTrans() const { return mContainerTrans; }
    virel::ScrollPane* ScrollPane() const { return mScrollPane; }
    int CurSnapNearestItemIndex() const { return mCurSnapNearestItemIndex; }
    bool ListViewInited() const { return mListViewInited; }
    ItemPosMgr& PositionIndex() { return mItemPosMgr; }
    // With the position index, the list position (double precision) that the
    // content's local axis coordinate 0 stands for. Transforms hold single
    // precision, so far down a long list the list keeps this origin near the
    // viewport and every transform position small: positions stay exact to
    // a fraction of a unit at 100 million items.
    double PositionOrigin() const { return mOrigin; }
    const SnapData& CurSnapData() const { return mCurSnapData; }

    void SetSnapTargetItemIndex(int itemIndex);
    void FinishSnapImmediately();
    void ClearSnapData() { mCurSnapData.Clear(); }
    void ForceSnapUpdateCheck();
    void UpdateAllShownItemSnapData();
    void UpdateListView(float distanceForRecycle0, float distanceForRecycle1, float distanceForNew0,
                        float distanceForNew1);
    // The content's length along the axis.
    float GetContentPanelSize();

    void OnBeginDrag(virel::PointerEventData& eventData) override;
    void OnDrag(virel::PointerEventData& eventData) override;
    void OnEndDrag(virel::PointerEventData& eventData) override;
    void Update() override;

    // Fill and snap parameters (public, as the scene editor sets them).
    float mDistanceForRecycle0 = 300;
    float mDistanceForNew0 = 200;
    float mDistanceForRecycle1 = 300;
    float mDistanceForNew1 = 200;
    float mSmoothDumpRate = 0.3f;
    float mSnapFinishThreshold = 0.1f;
    float mSnapVecThreshold = 145;
    float mItemDefaultWithPaddingSize = 20;

private:
    struct Span {
        float start, end;  // along the direction items advance
    };
    // +1 when items advance towards the positive axis, -1 otherwise.
    float Dir() const;
    int Axis() const { return mIsVertList ? 1 : 0; }
    float AxisPos(virel::RectTransform* rt) const;
    void SetAxisPos(virel::RectTransform* rt, float pos);
    Span ItemSpan(LoopListItem* item);
    Span ViewSpan() const;
    void PlaceItem(LoopListItem* item, float axisPos);
    void AdjustPivot(virel::RectTransform* rt);
    void AdjustAnchor(virel::RectTransform* rt);
    void AdjustContainerPivot(virel::RectTransform* rt);
    void InitItemPool();
    void AttachScrollBarListener();
    LoopListItem* Last() const { return mItemList.back().get(); }

    virel::Ref<LoopListItem> GetNewItemByIndex(int index);
    void RecycleItemTmp(const virel::Ref<LoopListItem>& item);
    void RecycleAllItem();
    void ClearAllTmpRecycledItem();
    // One step of filling the view: recycles an item far outside it or adds
    // one at an edge it nears; false when nothing changed.
    bool UpdateForList(float r0, float r1, float n0, float n1);
    bool AddFirstItem();
    // The first (or, atEnd, the last) item, whose span is `span`, when it
    // lies more than `distance` outside the view.
    bool RecycleIfFar(bool atEnd, Span view, Span span, float distance);
    // The next item when the view's end (start) is within `distance` of the
    // last (first) item's end (start).
    bool AddItemAtEnd(Span view, Span lastSpan, float distance);
    bool AddItemAtStart(Span view, float distance);
    // After kSizelessRun items in a row without size at one end, stops
    // adding there (reported once); true when it did.
    static constexpr int kSizelessRun = 100;
    bool StopAtSizelessRun(bool atEnd);
    // Bounds on filling: items added in one fill step (the rest follow in the
    // next frames) and items shown at once (tiny items stop there, reported
    // once), so that near-zero sizes cannot freeze a frame.
    static constexpr int kFillBudget = 500;
    static constexpr int kMaxShownItems = 5000;
    bool AtShownLimit();
    // Inside a fill step the content size and the position check run once,
    // at its end, not after every item (each costs a walk of the shown items).
    void AfterShownItemsChanged(bool contentSize, bool positions);
    bool mFilling = false;
    bool mContentSizePending = false;
    bool mPositionCheckPending = false;
    bool mShownLimitReported = false;
    std::int64_t mFillFrame = -1;
    int mAddedThisFrame = 0;
    // The origin is moved when the content's local scroll leaves
    // [kOriginLow, kOriginHigh], to kOriginLead before the view.
    static constexpr double kOriginLead = 262144;  // 2^18
    static constexpr double kOriginLow = 65536;    // 2^16
    static constexpr double kOriginHigh = 524288;  // 2^19
    void KeepOriginNearTheView();
    double OriginFor(double listPos) const;
    void ResumeAfterSizelessRun();
    void UpdateContentSize();
    void CheckIfNeedUpdataItemPos();
    void UpdateAllShownItemsPos();
    void AdjustPanelPos();
    void SetItemSize(int itemIndex, float itemSize, float padding);
    void CacheDragPointerEventData(const virel::PointerEventData& eventData);

    void UpdateSnapMove(bool immediate = false);
    void UpdateNearestSnap();
    void UpdateCurSnapData();
    bool CanSnap();
    float ViewSnapPoint() const;
    float ItemSnapPoint(float edge, float size) const;
    void ScrollRange(float& lo, float& hi);

    std::map<std::string, std::unique_ptr<ItemPool>> mItemPoolDict;
    std::vector<ItemPool*> mItemPoolList;
    // A deque: items come and go at both ends in constant time.
    std::deque<virel::Ref<LoopListItem>> mItemList;
    virel::RectTransform* mContainerTrans = nullptr;
    virel::ScrollPane* mScrollPane = nullptr;
    virel::RectTransform* mScrollPaneTransform = nullptr;
    virel::RectTransform* mViewPortRectTransform = nullptr;
    int mItemTotalCount = 0;
    bool mIsVertList = false;
    GetItemByIndex mOnGetItemByIndex;
    std::array<virel::Vector3, 4> mItemWorldCorners{};
    std::array<virel::Vector3, 4> mViewPortRectLocalCorners{};
    int mCurReadyMinItemIndex = 0;
    int mCurReadyMaxItemIndex = 0;
    bool mNeedCheckNextMinItem = true;
    bool mNeedCheckNextMaxItem = true;
    ItemPosMgr mItemPosMgr;
    bool mIsDraging = false;
    std::unique_ptr<virel::PointerEventData> mPointerEventData;
    int mLastItemIndex = 0;
    float mLastItemPadding = 0;
    float mSmoothDumpVel = 0;
    virel::Vector2 mLastFrameContainerPos{};
    virel::Vector2 mAdjustedVec{};
    bool mNeedAdjustVec = false;
    int mCurSnapNearestItemIndex = -1;
    int mLeftSnapUpdateExtraCount = 1;
    virel::Ref<EventTriggerListener> mScrollBarClickEventListener;
    SnapData mCurSnapData;
    virel::Vector2 mLastSnapCheckPos{};
    bool mListViewInited = false;
    int mListUpdateCheckFrameCount = 0;
    bool mSizelessReported = false;
    double mOrigin = 0;
};

}  // namespace Quillan::UI
