// scripthost_damage_probe: starts the script assembly once per changed byte,
// in a process of its own, so that a test sees an abort as a failure instead
// of dying of it. Used by DamagedBytesTest.
//
//   scripthost_damage_probe IMAGE KEY < CASES
//
// IMAGE is the plain assembly, KEY the key it is encrypted under for the
// start-up. Each line of CASES is "OFFSET VALUE" (decimal): the image with
// that byte set to VALUE is encrypted and started as the hand-over does (load,
// every script type and method looked at, the entry point, a few frames);
// "cipher OFFSET VALUE" changes the encrypted file instead. Standard output
// gets "case N started" before each case and then "case N ran", "case N
// refused REASON" (the start-up's two failure lines were written) or "case N
// wrong REASON" (refused without them), each flushed at once.

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>

#include <mono/metadata/class.h>
#include <mono/metadata/loader.h>
#include <mono/metadata/metadata.h>

#include "core/Log.h"
#include "crypto/CryptoHelper.h"
#include "engine/Log.h"
#include "engine/Runtime.h"
#include "engine/SceneObject.h"
#include "scripting/glue/GeneratedBindings.h"
#include "scripting/runtime/Domain.h"
#include "scripting/runtime/ScriptException.h"
#include "scripting/startup/InitQuillan.h"

namespace {

const char kUsage[] = "usage: scripthost_damage_probe IMAGE KEY < CASES (lines \"OFFSET VALUE\")\n";

// Every method of every script type, as a game touching them would: signature,
// header (locals, exception clauses) and parameter names.
void TouchEveryMember(Quillan::Interp::Domain& domain) {
    for (const std::string& name : domain.ScriptTypeNames()) {
        auto type = domain.FindType(name);
        if (!type) continue;
        MonoClass* k = type.raw();
        void* iter = nullptr;
        while (MonoMethod* m = mono_class_get_methods(k, &iter)) {
            MonoMethodSignature* sig = mono_method_signature(m);
            if (!sig) continue;
            std::uint32_t implFlags = 0;
            std::uint32_t flags = mono_method_get_flags(m, &implFlags);
            if (!(flags & 0x0400) && !(implFlags & 0x1003)) mono_method_get_header(m);
        }
        type.FindMethodInAllBases("RunGame", 0);
    }
}

// The start-up's last two error lines: the load error, then what to do.
bool HasFailureLines(const virel::LogCapture& log) {
    static const std::string tag = "<color=#db4259>[Quillan Error]</color> ";
    std::vector<std::string> errors;
    for (const auto& l : log.Lines())
        if (l.level == virel::LogLevel::Error) errors.push_back(l.text);
    return errors.size() >= 2 && errors[errors.size() - 2].rfind(tag + "加载热更DLL错误：\n", 0) == 0 &&
           errors.back().rfind(tag + "加载热更DLL失败", 0) == 0;
}

std::string Refusal(const virel::LogCapture& log) {
    std::string out;
    for (const auto& l : log.Lines())
        if (l.level == virel::LogLevel::Error) {
            std::string t = l.text;
            std::replace(t.begin(), t.end(), '\n', ' ');
            out += (out.empty() ? "" : " | ") + t;
        }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (argc != 3) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    const std::vector<std::uint8_t> clean{std::istreambuf_iterator<char>(in), {}};
    if (clean.empty()) {
        std::fprintf(stderr, "scripthost_damage_probe: cannot read %s\n", argv[1]);
        return 1;
    }
    const std::string key = argv[2];

    Quillan::Managed::RegisterLinkedHostBindings();
    std::string line;
    for (int n = 0; std::getline(std::cin, line); ++n) {
        std::istringstream fields(line);
        bool cipher = line.rfind("cipher ", 0) == 0;
        if (cipher) fields.ignore(7);
        std::size_t offset = 0;
        unsigned value = 0;
        if (!(fields >> offset >> value) || offset >= clean.size() + 16 || value > 255) {
            std::fprintf(stderr, "scripthost_damage_probe: bad case line \"%s\"\n", line.c_str());
            return 2;
        }
        std::vector<std::uint8_t> image = clean;
        if (!cipher) image[offset] = static_cast<std::uint8_t>(value);

        virel::Runtime::Reset();
        InitQuillan::ResetStatics();
        virel::LogCapture log;
        auto holder = virel::SceneObject::Create("Init");
        auto init = holder->AddComponent<InitQuillan>();
        init->key = key;
        auto bytes = std::make_shared<std::vector<std::uint8_t>>(Quillan::Core::CryptoHelper::AesEncrypt(image, key));
        if (cipher && offset < bytes->size()) (*bytes)[offset] = static_cast<std::uint8_t>(value);
        InitQuillan::seams.runtimeMode = [] { return true; };
        InitQuillan::seams.loadAsset = [bytes](std::string_view) { return TextAssetRequest{std::nullopt, bytes, nullptr}; };
        std::printf("case %d started\n", n);
        std::fflush(stdout);
        init->Load();
        if (!InitQuillan::Success) {
            std::printf("case %d %s %s\n", n, HasFailureLines(log) ? "refused" : "wrong", Refusal(log).c_str());
        } else {
            TouchEveryMember(*InitQuillan::Appdomain);
            try {
                init->OnHotFixLoaded();
            } catch (const Quillan::Interp::ScriptException&) {
                // A damaged body may throw; it may not abort.
            }
            for (int i = 0; i < 3; ++i) virel::Runtime::Step();
            std::printf("case %d ran\n", n);
        }
        std::fflush(stdout);
    }
    InitQuillan::ResetStatics();
    return 0;
}
