#pragma once
// The pool of one item template of a loop list view.

#include <string>
#include <vector>

#include "engine/SceneObject.h"
#include "engine/ui/RectTransform.h"
#include "ui/LoopListItem.h"

namespace Quillan::UI {

// Instances of one template: recycled items wait in a temporary list (still
// active, in place) until the end of the frame, then go to the pooled list.
class ItemPool {
public:
    void Init(const virel::Ref<virel::SceneObject>& prefabObj, float padding, float startPosOffset,
              int createCount, virel::RectTransform* parent);
    virel::Ref<LoopListItem> GetItem();
    void RecycleItem(const virel::Ref<LoopListItem>& item);
    void ClearTmpRecycledItem();
    void DestroyAllItem();
    virel::Ref<LoopListItem> CreateItem();

    virel::Ref<virel::SceneObject> mPrefabObj;
    std::string mPrefabName;
    int mInitCreateCount = 1;
    float mPadding = 0;
    float mStartPosOffset = 0;
    std::vector<virel::Ref<LoopListItem>> mTmpPooledItemList;
    std::vector<virel::Ref<LoopListItem>> mPooledItemList;
    virel::RectTransform* mItemParent = nullptr;
    static int mCurItemIdCount;
};

}  // namespace Quillan::UI
