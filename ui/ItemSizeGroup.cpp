/*
 * Keeps the sizes of one block of items and answers where each starts and which one covers a
 * position. While all sizes equal the default, answers come from multiplication and division; the
 * first different size switches the group to stored arrays. From then on SetItemSize leaves later
 * starts outdated until UpdateAllItemStartPos runs, so that call must precede ItemStart and
 * GetItemIndexByPos. The group's total size is kept current throughout.
 */
#include "ui/ItemSizeGroup.h"

#include <algorithm>

namespace Quillan::UI {

// A new group counts as full; SetItemCount lowers the count for a shorter last group.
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
    // The temporary selects the move assignment, so this does not call itself. The copy is
    // finished before the old arrays are released.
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
    // Setting the default size on an untouched group returns here and allocates nothing.
    if (old == size) return 0;
    if (!mSizes) {
        // The first size that differs from the default gets the group its arrays.
        mSizes = std::make_unique<Sizes>();
        // Fills all slots, not just those in use, so that a later increase of the count finds
        // default sizes there.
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
    // Slot 0 has no predecessor and is fixed at 0. If slot 2 of sizes 20, 20, 20, 20 becomes 50,
    // the loop starts at 2 and gives start 40 for slot 2 and 90 for slot 3.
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
    // Sums only the slots in use. Sizes beyond the count stay stored and apply again if the count
    // grows back.
    double size = 0;
    for (int k = 0; k < count; ++k) size += mSizes->size[static_cast<size_t>(k)];
    mGroupSize = size;
}

int ItemSizeGroup::GetItemIndexByPos(double pos) const {
    if (!mSizes) {
        // Avoids dividing by zero; items without extent can only be found at position 0, as the
        // first item.
        if (mItemDefaultSize <= 0) return pos == 0 && mItemCount > 0 ? 0 : -1;
        if (pos < 0 || pos > mItemCount * mItemDefaultSize) return -1;
        // The end position is accepted, so it needs the clamp: 2000 / 20 = 100 becomes slot 99. An
        // empty group gives -1 at position 0.
        return std::min(static_cast<int>(pos / mItemDefaultSize), mItemCount - 1);
    }
    int lo = 0, hi = mItemCount - 1;
    while (lo <= hi) {
        int mid = (lo + hi) / 2;
        double start = mSizes->start[static_cast<size_t>(mid)];
        double end = start + mSizes->size[static_cast<size_t>(mid)];
        // A position on the edge between two items belongs to whichever of them the search probes
        // first.
        if (pos >= start && pos <= end) return mid;
        if (pos > end) lo = mid + 1;
        else hi = mid - 1;
    }
    return -1;
}

}  // namespace Quillan::UI
