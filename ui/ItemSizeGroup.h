#pragma once
// One group of the loop list view's position index.

#include <array>
#include <memory>

namespace Quillan::UI {

// Sizes (with padding) and start positions of 100 consecutive items, in
// double precision so that positions stay exact far down a long list. A
// group whose items all have the default size keeps no arrays (a list of
// 100 million items needs no 100 million stored sizes).
class ItemSizeGroup {
public:
    static constexpr int kCount = 100;
    ItemSizeGroup(int index, double itemDefaultSize);
    ItemSizeGroup(const ItemSizeGroup& o);
    ItemSizeGroup& operator=(const ItemSizeGroup& o);
    ItemSizeGroup(ItemSizeGroup&&) noexcept = default;
    ItemSizeGroup& operator=(ItemSizeGroup&&) noexcept = default;

    // Stores a size; returns the change of the group's size.
    double SetItemSize(int index, double size);
    double ItemSize(int index) const;
    // Start of an item relative to the group's start.
    double ItemStart(int index) const;
    double GetItemStartPos(int index) const { return mGroupStartPos + ItemStart(index); }
    bool IsDirty() const { return mDirtyBeginIndex < mItemCount; }
    void UpdateAllItemStartPos();
    void SetItemCount(int count);
    // Index inside the group of the item covering `pos` (relative to the group start), -1 when none.
    int GetItemIndexByPos(double pos) const;

    int mItemCount = 0;
    int mDirtyBeginIndex = kCount;
    double mGroupSize = 0;
    double mGroupStartPos = 0;
    double mGroupEndPos = 0;
    int mGroupIndex = 0;
    double mItemDefaultSize = 0;

private:
    struct Sizes {
        std::array<double, kCount> size;
        std::array<double, kCount> start;
    };
    std::unique_ptr<Sizes> mSizes;  // empty: every item has the default size
};

}  // namespace Quillan::UI
