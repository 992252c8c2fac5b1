/*
 * Finds a dialog's parts in its object tree, reads their texts, passes an answer on as a button
 * click, and lists the dialogs now showing. Enabling a dialog counts the showing and looks for its
 * parts, and the accessors then use what was found without searching again. A missing or destroyed
 * part gives an empty string or a refused answer, not an error.
 */
#include "engine/ui/ModalDialog.h"

#include <algorithm>

#include "engine/Scene.h"
#include "engine/SceneObject.h"
#include "engine/Transform.h"
#include "engine/ui/Canvas.h"

namespace virel {

void ModalDialog::FindParts() {
    Transform& root = transform();
    auto textAt = [&](std::string_view path) -> Ref<Text> {
        Transform* t = root.Find(path);
        return t ? t->sceneObject().GetComponent<Text>() : nullptr;
    };
    if (!Alive(title)) title = textAt("Title");
    if (!Alive(content)) content = textAt("Content/Text");
    // One live button is enough to keep the list as it is, dead entries included, so the indices
    // of the others do not shift. Only a list with no live button is rebuilt.
    bool anyAlive = std::any_of(buttons.begin(), buttons.end(), [](auto& b) { return Alive(b); });
    if (!anyAlive) {
        buttons.clear();
        if (Transform* row = root.Find("Buttons"))
            for (Transform* c : row->children())
                if (auto b = c->sceneObject().GetComponent<Button>()) buttons.push_back(b);
    }
}

std::string ModalDialog::Title() const { return Alive(title) ? title->text() : std::string(); }
std::string ModalDialog::Content() const { return Alive(content) ? content->text() : std::string(); }
size_t ModalDialog::ButtonCount() const { return buttons.size(); }

std::string ModalDialog::ButtonCaption(size_t index) const {
    if (index >= buttons.size() || !Alive(buttons[index])) return {};
    if (Transform* t = buttons[index]->transform().Find("Text"))
        if (auto text = t->sceneObject().GetComponent<Text>()) return text->text();
    // Without a Text on the "Text" child, the button's own caption is used.
    return buttons[index]->Caption();
}

bool ModalDialog::Answer(size_t index) {
    if (index >= buttons.size() || !Alive(buttons[index])) return false;
    return buttons[index]->Click();
}

// Runs on each enabling, so parts destroyed since the last showing are looked up again, while live
// ones stay.
void ModalDialog::OnEnable() {
    ++showCount_;
    FindParts();
}

std::vector<ModalDialog*> ModalDialog::Shown() {
    std::vector<ModalDialog*> out;
    // Dialogs under canvases come in drawing order; others follow in scene order.
    for (Canvas* c : Canvas::RootCanvases())
        for (auto& d : c->sceneObject().GetComponentsInChildren<ModalDialog>(false))
            if (d->isActiveAndEnabled()) out.push_back(d.get());
    // This pass meets the dialogs under canvases a second time, and the search in `out` skips them
    // so that they keep their drawing-order place. Dialogs outside a canvas therefore end up last.
    for (int i = 0; i < SceneManager::sceneCount(); ++i) {
        Scene* scene = SceneManager::GetSceneAt(i);
        if (!scene || !scene->isLoaded()) continue;
        for (auto& root : scene->GetRootObjects()) {
            if (!root || !root->activeInHierarchy()) continue;
            for (auto& d : root->GetComponentsInChildren<ModalDialog>(false))
                if (d->isActiveAndEnabled() && std::find(out.begin(), out.end(), d.get()) == out.end())
                    out.push_back(d.get());
        }
    }
    return out;
}

}  // namespace virel
