#pragma once
// The modal two-button dialog of the update flow. A frame-stepped routine
// waits on a box until it closes:
//
//   auto box = MessageBox::Show("提示", "...", "下载", "退出");
//   co_await box;
//   if (box->isOk()) ...
//
// Boxes are instances of a template ("MessageBox": a ModalDialog root with
// "Title", "Content/Text", "Buttons/Ok[/Text]" and "Buttons/No[/Text]");
// closed boxes are kept and reused.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/Object.h"

namespace virel {
class SceneObject;
class Text;
}  // namespace virel

class MessageBox : public std::enable_shared_from_this<MessageBox> {
public:
    enum class EventId : int { Ok = 0, No = 1 };
    using Callback = std::function<void(EventId)>;
    using TemplateFactory = std::function<virel::Ref<virel::SceneObject>()>;

    static std::shared_ptr<MessageBox> Show(const std::string& title, const std::string& content,
                                            const std::string& ok = "确定", const std::string& no = "取消");
    // Hides every box on screen without answering it.
    static void CloseAll();
    // Destroys every box, shown or hidden.
    static void Dispose();
    // The template the boxes are made from; the built-in one unless replaced.
    static void SetTemplate(TemplateFactory factory);
    static virel::Ref<virel::SceneObject> BuiltInTemplate();
    static const std::vector<std::shared_ptr<MessageBox>>& showed();
    static const std::vector<std::shared_ptr<MessageBox>>& hidden();

    // Answers the box; any other id than Ok or No is std::out_of_range naming "id".
    void HandleEvent(EventId id);
    void OnClickOk() { HandleEvent(EventId::Ok); }
    void OnClickNo() { HandleEvent(EventId::No); }
    void Init(const std::string& title, const std::string& content, const std::string& ok, const std::string& no);
    // Hides the box and moves it to the hidden list; whether it was shown.
    bool Close();
    void Hide();
    void Destroy();

    bool isOk() const { return _isOk; }
    bool visible() const { return _visible; }
    const virel::Ref<virel::SceneObject>& sceneObject() const { return _object; }
    // Called once with the answer; cleared after.
    std::vector<Callback> onComplete;

    // Enumerator steps, so a routine can wait on the box.
    bool MoveNext() const { return _visible; }
    void Reset() {}

    std::string Title() const;
    std::string Content() const;
    std::string OkText() const;
    std::string NoText() const;

private:
    virel::Ref<virel::Text> _content;
    virel::Ref<virel::Text> _textNo;
    virel::Ref<virel::Text> _textOk;
    virel::Ref<virel::Text> _title;
    bool _visible = false;
    bool _isOk = false;
    virel::Ref<virel::SceneObject> _object;
};
