/*
 * Maps item indexes to positions and back through two levels: group bounds here, item starts
 * inside each ItemSizeGroup. Size changes adjust mTotalSize at once but only lower
 * mDirtyBeginIndex, the first group with outdated positions. Update and the two lookups then
 * recompute from that group onward, in ascending order. SetItemMaxCount has to size the list
 * before sizes can be stored.
 */
#include "ui/ItemPosMgr.h"

#include <algorithm>

namespace Quillan::UI {

void ItemPosMgr::SetItemMaxCount(int maxCount) {
    mDirtyBeginIndex = 0;
    mTotalSize = 0;
    mItemCount = std::max(maxCount, 0);
    // Rounds up: 250 items give 349 / 100 = 3 groups.
    size_t groups = static_cast<size_t>((mItemCount + mItemMaxCountPerGroup - 1) / mItemMaxCountPerGroup);
    // Only shrinks, so the fill value is never used; resize needs one because the group type has
    // no default constructor. Groups that remain keep their stored sizes.
    if (mItemSizeGroupList.size() > groups) mItemSizeGroupList.resize(groups, ItemSizeGroup(0, mItemDefaultSize));
    mItemSizeGroupList.reserve(groups);
    while (mItemSizeGroupList.size() < groups)
        mItemSizeGroupList.emplace_back(static_cast<int>(mItemSizeGroupList.size()), mItemDefaultSize);
    for (size_t g = 0; g < groups; ++g) {
        int count = mItemMaxCountPerGroup;
        if (g + 1 == groups) {
            // The last group takes the remainder: 50 for 250 items, but a full 100 for 200, where
            // the remainder is 0.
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
        // Groups before this one keep their positions, since a start depends only on the sizes
        // ahead of it.
        if (g < mDirtyBeginIndex) mDirtyBeginIndex = g;
        mTotalSize += diff;
    }
}

void ItemPosMgr::UpdateGroup(int g) {
    ItemSizeGroup& grp = mItemSizeGroupList[static_cast<size_t>(g)];
    grp.UpdateAllItemStartPos();
    // Reads the end of the previous group, which must already be up to date; callers therefore go
    // upward from mDirtyBeginIndex without gaps.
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
    // With all sizes at 20, item 250 is slot 50 of group 2: 4000 + 50 * 20 = 5000.
    return mItemSizeGroupList[static_cast<size_t>(g)].GetItemStartPos(itemIndex % mItemMaxCountPerGroup);
}

bool ItemPosMgr::GetItemIndexAndPosAtGivenPos(double pos, int& index, double& itemPos) {
    index = 0;
    itemPos = 0;
    // The binary search relies on correct bounds in every group, so a partial update is not
    // enough.
    Update(true);
    int lo = 0, hi = static_cast<int>(mItemSizeGroupList.size()) - 1;
    while (lo <= hi) {
        int mid = (lo + hi) / 2;
        ItemSizeGroup& g = mItemSizeGroupList[static_cast<size_t>(mid)];
        // Both ends count as inside, so a position on a shared edge goes to the group probed
        // first. With 200 items of size 20, position 2000 hits group 0 first and gives item 99,
        // starting at 1980.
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

}  // namespace Quillan::UI
