#pragma once
// A modal dialog: a title, a content text and buttons (usually two). Put it
// on the root of a dialog's object tree; while the object is active in the
// hierarchy, front ends show it above the screen and answer it by clicking
// one of its buttons (a key press, or the first button in unattended runs).
//
// The parts are found by child path when they are not set: "Title" (Text),
// "Content/Text" (Text), and every child of "Buttons" that has a Button, in
// order, with its caption in "<button>/Text".
//
// The dialog records each answer however it was given (a key, a click in a
// window, a pointer event), before the button's own listeners run, so what a
// program does after an answer does not depend on the front end.

#include <optional>
#include <string>
#include <vector>

#include "engine/Component.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/Selectable.h"

namespace virel {

// A dialog's texts when it was answered, its buttons' captions and the one chosen.
struct DialogAnswer {
    std::string title;
    std::string content;
    std::vector<std::string> buttons;
    size_t chosen = 0;
};

class ModalDialog : public Behaviour {
public:
    std::string TypeName() const override { return "ModalDialog"; }

    Ref<Text> title;
    Ref<Text> content;
    std::vector<Ref<Button>> buttons;

    // Fills empty parts from the child paths above; starts recording the
    // answers given through the buttons.
    void FindParts();
    std::string Title() const;
    std::string Content() const;
    size_t ButtonCount() const;
    std::string ButtonCaption(size_t index) const;
    // Clicks button `index`; false when there is no such interactable button.
    bool Answer(size_t index);
    // Counts activations, so a front end can tell a reused dialog from the last one.
    std::uint64_t showCount() const { return showCount_; }

    // Every dialog active in the hierarchy of the loaded scenes, the topmost last
    // (canvas sorting order, then scene and object order).
    static std::vector<ModalDialog*> Shown();
    // The last answer given to any dialog since the last ForgetLastAnswer().
    static const std::optional<DialogAnswer>& LastAnswer();
    static void ForgetLastAnswer();

    void OnEnable() override;

private:
    void ListenToButtons();

    std::uint64_t showCount_ = 0;
    std::vector<std::weak_ptr<Button>> listened_;
};

}  // namespace virel
