/*
 * Shows two-button dialogs and recycles them through two shared lists, one for boxes on screen and
 * one for closed boxes. Show takes the front box of the hidden list, or builds one from the
 * template when that list is empty, sets its texts through Init and then activates it. A button
 * click goes to HandleEvent, which closes the box, records the answer and then runs the callbacks.
 * A routine waiting on the box watches the visible flag instead, which Hide clears. The lists
 * share ownership of the boxes, so a box can outlive the pointer its caller held.
 */
#include "update/MessageBox.h"

#include <algorithm>
#include <stdexcept>

#include "engine/Runtime.h"
#include "engine/SceneObject.h"
#include "engine/Transform.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/ModalDialog.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/Selectable.h"

using virel::Ref;
using virel::SceneObject;

namespace {

struct Boxes {
    std::vector<std::shared_ptr<MessageBox>> showed;
    std::vector<std::shared_ptr<MessageBox>> hidden;
    MessageBox::TemplateFactory factory;
    bool resetHooked = false;
};

Boxes& State() {
    static Boxes boxes;
    if (!boxes.resetHooked) {
        // The flag is set before the listener is added, so the State calls inside the listener
        // find it set and do not register another one.
        boxes.resetHooked = true;
        // A reset of the engine destroys every object; forget the boxes with them.
        virel::Runtime::AddResetListener([] {
            State().showed.clear();
            State().hidden.clear();
        });
    }
    return boxes;
}

Ref<SceneObject> Child(const Ref<SceneObject>& parent, const std::string& name, virel::Vector2 position = {},
                       virel::Vector2 size = {100, 100}) {
    auto child = SceneObject::CreateWithTransform<virel::RectTransform>(name);
    child->transform().SetParent(&parent->transform(), false);
    // The cast holds because the child was created with a RectTransform just above.
    auto& rect = static_cast<virel::RectTransform&>(child->transform());
    rect.setSizeDelta(size);
    rect.setAnchoredPosition(position);
    return child;
}

Ref<virel::Text> CenteredText(const Ref<SceneObject>& object, int fontSize) {
    auto text = object->AddComponent<virel::Text>();
    text->fontSize = fontSize;
    text->alignment = virel::TextAnchor::MiddleCenter;
    return text;
}

// A centred text on a child covering its parent.
Ref<virel::Text> AddText(const Ref<SceneObject>& parent, const std::string& name, int fontSize) {
    // With the anchors on opposite corners of the parent, a size delta of zero leaves no margin,
    // so the text follows the parent's size.
    auto object = Child(parent, name, {}, {0, 0});
    auto& rect = static_cast<virel::RectTransform&>(object->transform());
    rect.setAnchorMin({0, 0});
    rect.setAnchorMax({1, 1});
    return CenteredText(object, fontSize);
}

Ref<virel::Image> AddImage(const Ref<SceneObject>& object, virel::Color color) {
    auto image = object->AddComponent<virel::Image>();
    image->color = color;
    return image;
}

// Throws when the object or its component is missing, so a replaced template that lacks a part
// fails in Show before the box is listed or displayed.
template <class T>
Ref<T> ComponentAt(const Ref<SceneObject>& root, const std::string& path) {
    virel::Transform* t = root->transform().Find(path);
    if (!t) throw std::runtime_error("MessageBox template has no \"" + path + "\"");
    auto c = t->sceneObject().GetComponent<T>();
    if (!c) throw std::runtime_error("MessageBox template: \"" + path + "\" lacks its control");
    return c;
}

}  // namespace

// The object names built here form the paths that Show looks up, such as "Buttons/Ok/Text";
// renaming one makes Show throw. The root stays inactive until Show has set the texts.
Ref<SceneObject> MessageBox::BuiltInTemplate() {
    auto root = SceneObject::CreateWithTransform<virel::RectTransform>("MessageBox");
    root->SetActive(false);
    auto canvas = root->AddComponent<virel::Canvas>();
    canvas->sortingOrder = 100;
    root->AddComponent<virel::CanvasScaler>();
    root->AddComponent<virel::ModalDialog>();
    // A panel in the middle of the screen: title, message, two buttons side by side.
    AddImage(Child(root, "Panel", {0, 0}, {520, 260}), {0.13f, 0.15f, 0.2f, 1});
    CenteredText(Child(root, "Title", {0, 95}, {480, 40}), 24);
    auto content = Child(root, "Content", {0, 15}, {480, 100});
    AddText(content, "Text", 18);
    auto buttons = Child(root, "Buttons", {0, -85}, {480, 50});
    const std::pair<const char*, virel::Color> looks[] = {{"Ok", {0.22f, 0.55f, 0.37f, 1}},
                                                          {"No", {0.32f, 0.35f, 0.42f, 1}}};
    // x changes sign after each button, so Ok is centred at -110 and No at 110. With a width of
    // 190 they span -205 to -15 and 15 to 205, which leaves a gap of 30.
    float x = -110;
    for (const auto& [name, color] : looks) {
        auto button = Child(buttons, name, {x, 0}, {190, 44});
        AddImage(button, color);
        button->AddComponent<virel::Button>();
        AddText(button, "Text", 20);
        x = -x;
    }
    return root;
}

// Affects boxes built from now on; a hidden box that Show reuses keeps the template it was made
// from. An empty factory brings back the built-in template.
void MessageBox::SetTemplate(TemplateFactory factory) { State().factory = std::move(factory); }

// Both lists are returned by reference and change as boxes open and close, so copy one before
// closing boxes while walking it.
const std::vector<std::shared_ptr<MessageBox>>& MessageBox::showed() { return State().showed; }
const std::vector<std::shared_ptr<MessageBox>>& MessageBox::hidden() { return State().hidden; }

std::shared_ptr<MessageBox> MessageBox::Show(const std::string& title, const std::string& content,
                                             const std::string& ok, const std::string& no) {
    Boxes& boxes = State();
    // Boxes whose objects went with a scene are of no use any more.
    auto gone = [](const std::shared_ptr<MessageBox>& b) { return !virel::Alive(b->_object); };
    boxes.hidden.erase(std::remove_if(boxes.hidden.begin(), boxes.hidden.end(), gone), boxes.hidden.end());
    if (boxes.hidden.empty()) {
        auto box = std::make_shared<MessageBox>();
        box->_object = boxes.factory ? boxes.factory() : BuiltInTemplate();
        box->_object->setName(title);
        box->_title = ComponentAt<virel::Text>(box->_object, "Title");
        box->_content = ComponentAt<virel::Text>(box->_object, "Content/Text");
        box->_textOk = ComponentAt<virel::Text>(box->_object, "Buttons/Ok/Text");
        box->_textNo = ComponentAt<virel::Text>(box->_object, "Buttons/No/Text");
        // The buttons hold the box weakly: they do not keep it alive, and a click that arrives
        // after it is gone does nothing.
        std::weak_ptr<MessageBox> weak = box;
        ComponentAt<virel::Button>(box->_object, "Buttons/Ok")->onClick.AddListener([weak] {
            if (auto b = weak.lock()) b->OnClickOk();
        });
        ComponentAt<virel::Button>(box->_object, "Buttons/No")->onClick.AddListener([weak] {
            if (auto b = weak.lock()) b->OnClickNo();
        });
        box->Init(title, content, ok, no);
        box->_object->SetActive(true);
        return box;
    }
    auto box = boxes.hidden.front();
    // A box closed without an answer still has its old callbacks, which must not run for the new
    // question.
    box->onComplete.clear();
    box->Init(title, content, ok, no);
    box->_object->SetActive(true);
    boxes.hidden.erase(boxes.hidden.begin());
    return box;
}

void MessageBox::Init(const std::string& title, const std::string& content, const std::string& ok,
                      const std::string& no) {
    _title->setText(title);
    _content->setText(content);
    _textOk->setText(ok);
    _textNo->setText(no);
    // The box must already be owned by a shared_ptr, or shared_from_this throws. The list is not
    // searched first, so a box that is already shown would be entered twice.
    State().showed.push_back(shared_from_this());
    _visible = true;
    _isOk = false;
}

void MessageBox::HandleEvent(EventId id) {
    if (id != EventId::Ok && id != EventId::No) throw std::out_of_range("id");
    // Keeps the box alive while Close takes it out of the shown list and while callbacks run, even
    // if one of them calls Dispose.
    auto self = shared_from_this();
    Close();
    _isOk = id == EventId::Ok;
    if (!onComplete.empty()) {
        // The box is already in the hidden list here, so a callback that calls Show may get this
        // same box back. Moving the callbacks out keeps the loop intact when Show clears
        // onComplete or new callbacks are added.
        auto callbacks = std::move(onComplete);
        onComplete.clear();
        for (auto& callback : callbacks) callback(id);
    }
}

// Hides the box even when it is not in the shown list, but then returns false and leaves the lists
// alone, so a second Close does not enter it in the hidden list twice.
bool MessageBox::Close() {
    Hide();
    Boxes& boxes = State();
    auto it = std::find(boxes.showed.begin(), boxes.showed.end(), shared_from_this());
    if (it == boxes.showed.end()) return false;
    boxes.showed.erase(it);
    boxes.hidden.push_back(shared_from_this());
    return true;
}

// The object may have been destroyed with its scene, hence the check. The flag is cleared either
// way, so a waiting routine still ends.
void MessageBox::Hide() {
    if (virel::Alive(_object)) _object->SetActive(false);
    _visible = false;
}

void MessageBox::Destroy() {
    _title.reset();
    _content.reset();
    _textOk.reset();
    _textNo.reset();
    if (virel::Alive(_object)) virel::Object::DestroyImmediate(_object);
    _object.reset();
    _visible = false;
}

// Callbacks are not run and the answer stays false from Init, so a routine waiting on the box
// resumes as if No had been chosen. The list is moved out first, so nothing that hiding sets off
// can change the vector being walked.
void MessageBox::CloseAll() {
    Boxes& boxes = State();
    auto shown = std::move(boxes.showed);
    boxes.showed.clear();
    for (auto& box : shown) {
        box->Hide();
        boxes.hidden.push_back(box);
    }
}

// Both lists are emptied before their boxes are destroyed, so the next Show has to build a new
// box. Destroy also clears the visible flag, which releases waiting routines.
void MessageBox::Dispose() {
    Boxes& boxes = State();
    auto hidden = std::move(boxes.hidden);
    boxes.hidden.clear();
    for (auto& box : hidden) box->Destroy();
    auto shown = std::move(boxes.showed);
    boxes.showed.clear();
    for (auto& box : shown) box->Destroy();
}

// The text getters return an empty string once the control is gone, after Destroy or with its
// scene.
std::string MessageBox::Title() const { return virel::Alive(_title) ? _title->text() : std::string(); }
std::string MessageBox::Content() const { return virel::Alive(_content) ? _content->text() : std::string(); }
std::string MessageBox::OkText() const { return virel::Alive(_textOk) ? _textOk->text() : std::string(); }
std::string MessageBox::NoText() const { return virel::Alive(_textNo) ? _textNo->text() : std::string(); }
