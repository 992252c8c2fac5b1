/*
 * Measures an item along its parent list's scroll axis, reading the rectangle anew at each call.
 * The edge methods rest on the pivot lying at the side where the list begins, which makes the
 * anchored position one edge and that position plus or minus the size the other. Fields supplies
 * the table of members used for cloning.
 */
#include "ui/LoopListItem.h"

#include "engine/FieldTable.h"
#include "ui/LoopListView.h"

namespace Quillan::UI {

using namespace virel;

RectTransform* LoopListItem::CachedRectFrame() {
    // A failed cast leaves null and is tried again on the next call; the size and edge methods
    // then answer 0.
    if (!mCachedRectFrame) mCachedRectFrame = dynamic_cast<RectTransform*>(&transform());
    return mCachedRectFrame;
}

float LoopListItem::ItemSize() {
    RectTransform* rt = CachedRectFrame();
    if (!rt) return 0;
    Rect r = rt->rect();
    // An item without a parent list is measured as if the list were vertical.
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
    // The item hangs down from its position: y -120 with height 60 puts the bottom edge at -180.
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

const FieldTable* LoopListItem::Fields() const {
    // Built on the first call and shared by every item, so the returned pointer outlives the call.
    static const FieldTable table{
        nullptr,
        {fields::CloneOnly("mIndex", &LoopListItem::mIndex),
         fields::CloneOnly("mItemPrefabName", &LoopListItem::mItemPrefabName),
         fields::CloneOnly("mPadding", &LoopListItem::mPadding),
         fields::CloneOnly("mStartPosOffset", &LoopListItem::mStartPosOffset)},
        nullptr,
        nullptr,
        // Scene files give an item no fields.
        [](const Component& c, const std::string& key) {
            return "field '" + key + "': " + c.TypeName() + " has no fields";
        }};
    return &table;
}

}  // namespace Quillan::UI
