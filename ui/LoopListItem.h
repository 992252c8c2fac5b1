#pragma once
// An item of a loop list view: a behaviour on the item's object holding its
// place in the list (index, item index, id), its template's name, padding
// and start offset, and free slots for the caller's data.

#include <any>
#include <string>

#include "engine/Component.h"
#include "engine/ui/RectTransform.h"

namespace Quillan::UI {

class LoopListView;

class LoopListItem : public virel::Behaviour {
public:
    std::string TypeName() const override { return "LoopListItem"; }

    int Index() const { return mIndex; }
    void SetIndex(int v) { mIndex = v; }
    int ItemIndex() const { return mItemIndex; }
    void SetItemIndex(int v) { mItemIndex = v; }
    int ItemId() const { return mItemId; }
    void SetItemId(int v) { mItemId = v; }
    LoopListView* ParentListView() const { return mParentListView; }
    void SetParentListView(LoopListView* v) { mParentListView = v; }
    bool IsInitHandlerCalled() const { return mIsInitHandlerCalled; }
    void SetIsInitHandlerCalled(bool v) { mIsInitHandlerCalled = v; }
    const std::string& ItemPrefabName() const { return mItemPrefabName; }
    void SetItemPrefabName(std::string v) { mItemPrefabName = std::move(v); }
    float Padding() const { return mPadding; }
    void SetPadding(float v) { mPadding = v; }
    float DistanceWithViewPortSnapCenter() const { return mDistanceWithViewPortSnapCenter; }
    void SetDistanceWithViewPortSnapCenter(float v) { mDistanceWithViewPortSnapCenter = v; }
    int ItemCreatedCheckFrameCount() const { return mItemCreatedCheckFrameCount; }
    void SetItemCreatedCheckFrameCount(int v) { mItemCreatedCheckFrameCount = v; }
    float StartPosOffset() const { return mStartPosOffset; }
    void SetStartPosOffset(float v) { mStartPosOffset = v; }

    // The item's rectangle, looked up on first use.
    virel::RectTransform* CachedRectFrame();

    // Height in a vertical list, width in a horizontal one.
    float ItemSize();
    float ItemSizeWithPadding() { return ItemSize() + mPadding; }
    // Edges in the container's space for the list's arrangement (0 on the other axis).
    float TopY();
    float BottomY();
    float LeftX();
    float RightX();

    std::any UserObjectData;
    int UserIntData1 = 0;
    int UserIntData2 = 0;
    std::string UserStringData1;
    std::string UserStringData2;

    int mIndex = 0;
    int mItemIndex = -1;
    int mItemId = -1;
    LoopListView* mParentListView = nullptr;
    bool mIsInitHandlerCalled = false;
    std::string mItemPrefabName;
    float mPadding = 0;
    float mDistanceWithViewPortSnapCenter = 0;
    int mItemCreatedCheckFrameCount = 0;
    float mStartPosOffset = 0;

    // What a clone copies: mIndex, mItemPrefabName, mPadding, mStartPosOffset.
    const virel::FieldTable* Fields() const override;

private:
    virel::RectTransform* mCachedRectFrame = nullptr;
};

}  // namespace Quillan::UI
