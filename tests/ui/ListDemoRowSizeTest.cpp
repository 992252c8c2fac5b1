// The list demo's item heights stay 24 to 48 units up to its largest list
// (100,000,000 items): index * 37 no longer leaves int past item 58,040,000.
#include <gtest/gtest.h>

#include "app/listdemo/RowSize.h"

namespace {

TEST(ListDemoRowSizeTest, HeightsHoldUpToTheLargestList) {
    struct Case {
        int index;
        float size;  // 24 + (index * 37) % 25
    } cases[] = {
        {0, 24}, {1, 36}, {58'040'000, 24}, {58'040'100, 24}, {77'777'777, 48}, {99'999'999, 37},
    };
    for (const auto& c : cases) EXPECT_EQ(Quillan::ListDemo::RowSize(c.index), c.size) << "item " << c.index;
}

}  // namespace
