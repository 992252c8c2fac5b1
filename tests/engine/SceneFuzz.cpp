// libFuzzer target: arbitrary bytes as a scene file and as a prefab. Bad input
// must end in an engine error, never a crash or a hang; good input must load,
// wake and run a frame.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "engine/Log.h"
#include "engine/Runtime.h"
#include "engine/Scene.h"
#include "engine/SceneObject.h"

namespace {

class Fields : public virel::Behaviour {
public:
    std::string TypeName() const override { return "Fields"; }
    double number = 0;
    std::string text;
    bool flag = false;
    void ReadFields(const nlohmann::json& fields) override {
        for (auto it = fields.begin(); it != fields.end(); ++it) {
            const auto& v = it.value();
            if (it.key() == "number") number = v.get<double>();
            else if (it.key() == "text") text = v.get<std::string>();
            else if (it.key() == "flag") flag = v.get<bool>();
            else throw std::runtime_error("field '" + it.key() + "': no such field");
        }
    }
    void WriteFields(nlohmann::json& fields) const override {
        fields["number"] = number;
        fields["text"] = text;
        fields["flag"] = flag;
    }
    void Update() override {
        if (flag) SendMessage("Nothing", {}, virel::SendMessageOptions::DontRequireReceiver);
    }
};
VIREL_REGISTER_COMPONENT(Fields);

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = [] {
        virel::Debug::SetSink([](const virel::LogLine&) {});
        return true;
    }();
    (void)quiet;
    virel::Runtime::Reset();
    std::string_view text(reinterpret_cast<const char*>(data), size);
    if (auto* scene = virel::SceneManager::LoadSceneFromText("fuzz", text, virel::LoadSceneMode::Single)) {
        for (auto& root : scene->GetRootObjects()) virel::SceneObject::Instantiate(*root);
        virel::Runtime::StepFor(0.02);
    }
    try {
        auto prefab = virel::Prefab::FromText("fuzz.prefab.json", text);
        prefab->Instantiate();
        virel::Runtime::StepFor(0.02);
    } catch (const std::runtime_error&) {
        // Expected for most inputs.
    }
    return 0;
}
