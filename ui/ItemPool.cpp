/*
 * Hands out copies of one template and takes them back for reuse. Init must come first, since it
 * stores the template and settings that CreateItem copies from. Items given to RecycleItem can be
 * handed out again at once, until ClearTmpRecycledItem hides what is left and moves it to the
 * pooled list.
 */
#include "ui/ItemPool.h"

namespace Quillan::UI {

using namespace virel;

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
    // CreateItem returns active items, so the stock is hidden again here. If a copy fails, the
    // pool keeps what it has so far and GetItem tries again once both lists are empty.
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
    // The template need not carry a LoopListItem; a copy without one gets it here.
    if (!item) item = obj->AddComponent<LoopListItem>();
    item->SetItemPrefabName(mPrefabName);
    item->SetStartPosOffset(mStartPosOffset);
    return item;
}

Ref<LoopListItem> ItemPool::GetItem() {
    // The counter is static and shared by every pool. An item gets a new id each time it is handed
    // out, so an id marks one use and not one object.
    ++mCurItemIdCount;
    Ref<LoopListItem> item;
    // Items waiting here are still active, so reusing them first avoids switching them off and on.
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
        // Items destroyed while they waited are dropped, because the whole list is cleared below.
        if (!Alive(item)) continue;
        item->sceneObject().SetActive(false);
        mPooledItemList.push_back(item);
    }
    mTmpPooledItemList.clear();
}

void ItemPool::DestroyAllItem() {
    // Moving the waiting items over first lets one loop destroy both lists. Items still handed out
    // are not touched.
    ClearTmpRecycledItem();
    for (auto& item : mPooledItemList)
        if (Alive(item)) Object::DestroyImmediate(item->sceneObjectRef());
    mPooledItemList.clear();
}

}  // namespace Quillan::UI
