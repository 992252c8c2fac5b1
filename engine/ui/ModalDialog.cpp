/*
 * Connects a dialog to its texts and buttons and records how it was answered. Each activation runs
 * FindParts, which fills in missing parts and adds one listener to each live button. A click then
 * stores a DialogAnswer in a single variable shared by all dialogs, where LastAnswer reads it.
 * Answer clicks the real button, so it takes the same route.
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
    // One live button is enough to keep the whole list, dead entries included, so indexes do not
    // shift: in [dead, live] the live one stays 1. An empty or wholly dead list is rebuilt from
    // the children.
    bool anyAlive = std::any_of(buttons.begin(), buttons.end(), [](auto& b) { return Alive(b); });
    if (!anyAlive) {
        buttons.clear();
        if (Transform* row = root.Find("Buttons"))
            for (Transform* c : row->children())
                if (auto b = c->sceneObject().GetComponent<Button>()) buttons.push_back(b);
    }
    ListenToButtons();
}

std::string ModalDialog::Title() const { return Alive(title) ? title->text() : std::string(); }
std::string ModalDialog::Content() const { return Alive(content) ? content->text() : std::string(); }
size_t ModalDialog::ButtonCount() const { return buttons.size(); }

std::string ModalDialog::ButtonCaption(size_t index) const {
    if (index >= buttons.size() || !Alive(buttons[index])) return {};
    if (Transform* t = buttons[index]->transform().Find("Text"))
        if (auto text = t->sceneObject().GetComponent<Text>()) return text->text();
    return buttons[index]->Caption();
}

bool ModalDialog::Answer(size_t index) {
    if (index >= buttons.size() || !Alive(buttons[index])) return false;
    ListenToButtons();  // buttons set after the dialog was shown
    return buttons[index]->Click();
}

namespace {
std::optional<DialogAnswer> g_lastAnswer;
}

const std::optional<DialogAnswer>& ModalDialog::LastAnswer() { return g_lastAnswer; }
void ModalDialog::ForgetLastAnswer() { g_lastAnswer.reset(); }

void ModalDialog::ListenToButtons() {
    for (size_t i = 0; i < buttons.size(); ++i) {
        const Ref<Button>& button = buttons[i];
        // Compares ownership instead of addresses, so an expired entry cannot be mistaken for a
        // newer button placed at the same address.
        auto same = [&](const std::weak_ptr<Button>& w) { return !w.owner_before(button) && !button.owner_before(w); };
        if (!Alive(button) || std::any_of(listened_.begin(), listened_.end(), same)) continue;
        listened_.push_back(button);
        // The listener lives in the button, so it holds the dialog weakly: it neither prolongs the
        // dialog's life nor touches one that is gone.
        std::weak_ptr<Object> self = weak_from_this();
        button->onClick.AddFirstListener([self, i] {
            auto dialog = std::dynamic_pointer_cast<ModalDialog>(self.lock());
            // The index dates from when the listener was added, so it is checked against a list
            // that may have shrunk since.
            if (!dialog || i >= dialog->ButtonCount()) return;
            // The texts are copied, so the record stays valid after the dialog changes or is
            // destroyed.
            DialogAnswer answer{dialog->Title(), dialog->Content(), {}, i};
            for (size_t b = 0; b < dialog->ButtonCount(); ++b) answer.buttons.push_back(dialog->ButtonCaption(b));
            g_lastAnswer = std::move(answer);
        });
    }
}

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
    // This pass meets the dialogs under canvases again; the search in out keeps each from being
    // listed twice.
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
