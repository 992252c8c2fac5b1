#pragma once
// The loop list view's position index over every item's size.

#include <climits>
#include <vector>

#include "ui/ItemSizeGroup.h"

namespace Quillan::UI {

// The position index: every item's size with padding, in groups of 100, with
// dirty marks so that a change recomputes only from where it happened.
class ItemPosMgr {
public:
    static constexpr int mItemMaxCountPerGroup = 100;
    explicit ItemPosMgr(double itemDefaultSize = 20) : mItemDefaultSize(itemDefaultSize) {}

    void SetItemMaxCount(int maxCount);
    void SetItemSize(int itemIndex, double size);
    // Brings group positions up to date: all of them, or at most two groups.
    void Update(bool updateAll);
    double GetItemPos(int itemIndex);
    // The item covering `pos` and its start; false (index 0, position 0) when none does.
    bool GetItemIndexAndPosAtGivenPos(double pos, int& index, double& itemPos);
    int ItemCount() const { return mItemCount; }

    std::vector<ItemSizeGroup> mItemSizeGroupList;
    int mDirtyBeginIndex = INT_MAX;
    double mTotalSize = 0;
    double mItemDefaultSize = 20;

private:
    void UpdateGroup(int g);
    int mItemCount = 0;
};

}  // namespace Quillan::UI
