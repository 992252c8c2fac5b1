#include "scripting/startup/InitQuillan.h"

#include <cstring>
#include <filesystem>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "assets/Assets.h"
#include "core/GameStats.h"
#include "engine/bundle/AssetBundle.h"
#include "core/Log.h"
#include "engine/FieldTable.h"
#include "engine/SceneObject.h"
#include "scripting/startup/Analytics.h"
#include "scripting/startup/DLLMgr.h"
#include "crypto/KeySettings.h"
#include "scripting/startup/LoadInterpreter.h"
#include "crypto/QStream.h"
#include "scripting/startup/ScriptRuntime.h"
#include "scripting/runtime/Domain.h"
#include "scripting/runtime/ScriptException.h"

using Quillan::Core::Log;

namespace {
// The domain reads the assembly through the host stream in pieces.
class HostStreamInput : public Quillan::Interp::InputStream {
public:
    explicit HostStreamInput(Quillan::Core::Stream& s) : stream_(s), chunk_(16 * 1024) {}
    std::size_t Read(std::span<std::uint8_t> buffer) override {
        // Never ask past the end: the stream's length bounds every read.
        std::int64_t pos = stream_.Position();
        std::int64_t left = stream_.Length() - pos;
        if (auto* q = dynamic_cast<Quillan::Core::QStream*>(&stream_)) {
            // A decrypting read needs its window (whole blocks from the one
            // holding the position, 16 to 31 bytes past the read) inside the
            // ciphertext, so the padding block is never reached: ask for no
            // more than fits. An assembly image ends on a 512-byte boundary,
            // so all of it lies before the padding block.
            std::int64_t fits = q->Length() - 32 - (pos & ~std::int64_t{15}) + 15;
            left = std::min(left, fits);
        }
        if (left <= 0) return 0;
        int want = static_cast<int>(std::min<std::int64_t>(left, std::min(buffer.size(), chunk_.size())));
        int n = stream_.Read(&chunk_, 0, want);
        if (n > 0) std::memcpy(buffer.data(), chunk_.data(), static_cast<std::size_t>(n));
        return n > 0 ? static_cast<std::size_t>(n) : 0;
    }
    std::size_t RemainingHint() const override {
        std::int64_t left = stream_.Length() - stream_.Position();
        return left > 0 ? static_cast<std::size_t>(left) : 0;
    }

private:
    Quillan::Core::Stream& stream_;
    Quillan::Core::ByteArray chunk_;
};

// The asset manager's synchronous text load.
TextAssetRequest LoadThroughAssets(std::string_view path) {
    auto request = pravel::Assets::LoadAsset(std::string(path), virel::AssetType::Text);
    if (!request) return {std::string("the asset manager gave no request for ") + std::string(path), nullptr, nullptr};
    if (!request->error().empty()) return {request->error(), nullptr, nullptr};
    TextAssetRequest out;
    if (auto text = request->assetAs<virel::TextAsset>())
        out.bytes = std::shared_ptr<const std::vector<std::uint8_t>>(text, &text->bytes());
    out.release = [request] { request->Release(); };
    return out;
}
bool AssetsRuntimeMode() { return pravel::Assets::runtimeMode; }

// The whole-seconds component of (a - b), as a time span reports it: -59..59.
long long SecondsField(std::filesystem::file_time_type a, std::filesystem::file_time_type b) {
    auto total = std::chrono::duration_cast<std::chrono::seconds>(a - b).count();
    return total % 60;
}
}  // namespace

std::shared_ptr<InitQuillan> InitQuillan::Instance;
std::shared_ptr<Quillan::Interp::Domain> InitQuillan::Appdomain;
bool InitQuillan::Success = false;
std::string InitQuillan::LastError;
namespace {
void StartGameStats(bool debug) {
    Quillan::Core::GameStats::Debug = debug;
    Quillan::Core::GameStats::Initialize();
}
}  // namespace

InitQuillanSeams InitQuillanSeams::Defaults() {
    return {AssetsRuntimeMode, LoadThroughAssets, nullptr, StartGameStats};
}

InitQuillanSeams InitQuillan::seams = InitQuillanSeams::Defaults();
std::string InitQuillan::projectDirectory = ".";
std::string InitQuillan::assemblyDirectory;

void InitQuillan::ResetStatics() {
    Instance.reset();
    Appdomain.reset();
    Success = false;
    LastError.clear();
    seams = InitQuillanSeams::Defaults();
    projectDirectory = ".";
    assemblyDirectory.clear();
}

std::string InitQuillan::DevelopmentAssemblyPath() {
    namespace fs = std::filesystem;
    if (!assemblyDirectory.empty()) return (fs::path(assemblyDirectory) / fs::path(DLLPath).filename()).string();
    return (fs::path(projectDirectory) / DLLPath).string();
}

const virel::FieldTable* InitQuillan::Fields() const {
    static const virel::FieldTable table{
        nullptr,
        {virel::fields::String("key", &InitQuillan::key).About("The script assembly's key (16, 24 or 32 bytes as UTF-8); a key given to the client replaces it."), virel::fields::Bool("usePdb", &InitQuillan::usePdb).About("Development: load the assembly's symbols too, so script stack traces show file and line."),
         virel::fields::Bool("debug", &InitQuillan::debug).About("Copied into the frame statistics' debug flag.")},
        nullptr,
        nullptr,
        [](const virel::Component& c, const std::string& name) {
            std::string known;
            for (const auto& n : c.Fields()->Names()) known += (known.empty() ? "" : ", ") + n;
            return "field '" + name + "': " + c.TypeName() + " has no such field (" + known + ")";
        },
        [](const virel::Component&, const std::string& name, std::string_view expected) {
            return "field '" + name + "': expected " + std::string(expected);
        }};
    return &table;
}

void InitQuillan::Awake() {
    virel::Object::DontDestroyOnLoad(sceneObjectRef());
    Quillan::Core::Analytics::StartOnAndroid(Quillan::Core::KeySettings::Current().analyticsKey, "taptap");
}

void InitQuillan::Load() {
    Instance = std::static_pointer_cast<InitQuillan>(shared_from_this());
    // QStream's key rule falls back to this component's key.
    Quillan::Core::SetStartupKeySource([]() -> std::optional<std::string> {
        if (!Instance) return std::nullopt;
        return Instance->key;
    });
    if (seams.startFrameStatistics) seams.startFrameStatistics(debug);
    LoadHotFixAssembly();
}

void InitQuillan::LoadHotFixAssembly() {
    Quillan::Core::ScriptRuntime::Initialize(usePdb && !seams.runtimeMode());
    Appdomain = Quillan::Interp::Domain::Create("HotUpdateScripts");
    _pdb.reset();
    LastError.clear();

    auto bytes = std::make_shared<Quillan::Core::ByteArray>();
    // Development reads the plain image as it is: no key is needed, and none
    // is asked for.
    std::shared_ptr<Quillan::Core::Stream> plainImage;
    if (seams.runtimeMode()) {
        if (seams.checkAssembly) {
            if (std::string why = seams.checkAssembly(kResourcePath); !why.empty()) {
                // Bytes that are not the published ones never reach Mono.
                Log::PrintError("the script assembly's bundle is not the published one: " + why);
                LastError = "脚本资源已损坏，重新启动游戏即可重新下载";
                return;
            }
        }
        TextAssetRequest request = seams.loadAsset(kResourcePath);
        if (request.error) {
            Log::PrintError(*request.error);
            LastError = *request.error;
            return;
        }
        if (!request.bytes) {
            // The bundle opened but does not hold the text resource.
            if (request.release) request.release();
            LastError = "HotUpdateScripts.bytes is not a text resource of the loaded bundle";
            Log::PrintError(LastError);
            return;
        }
        bytes->assign(request.bytes->begin(), request.bytes->end());
        if (request.release) request.release();
    } else {
        namespace fs = std::filesystem;
        fs::path dll = DevelopmentAssemblyPath();
        fs::path pdb = dll.parent_path() / fs::path(PdbPath).filename();
        std::error_code ec;
        // The symbols that mcs -debug writes beside the assembly.
        if (!fs::is_regular_file(pdb, ec)) pdb = fs::path(dll.string() + ".mdb");
        if (!fs::is_regular_file(dll, ec)) {
            Log::PrintError("DLL文件不存在");
            LastError = "DLL文件不存在：" + dll.string();
            return;
        }
        auto plain = Quillan::Core::DLLMgr::FileToByte(dll.string());
        plainImage = std::make_shared<Quillan::Core::MemoryStream>(plain.value_or(Quillan::Core::ByteArray{}));
        if (usePdb && fs::is_regular_file(pdb, ec)) {
            auto dllTime = fs::last_write_time(dll, ec);
            auto pdbTime = fs::last_write_time(pdb, ec);
            if (!ec && SecondsField(dllTime, pdbTime) <= 29) {
                auto symbols = Quillan::Core::DLLMgr::FileToByte(pdb.string());
                if (symbols) _pdb = std::make_shared<Quillan::Core::MemoryStream>(std::move(*symbols));
            }
        }
    }

    try {
        _fs = plainImage ? plainImage : std::make_shared<Quillan::Core::QStream>(bytes, key);
        HostStreamInput image(*_fs);
        std::optional<HostStreamInput> symbols;
        if (_pdb) symbols.emplace(*_pdb);
        Appdomain->LoadAssembly(image, symbols ? &*symbols : nullptr);
    } catch (const std::exception& e) {
        Log::PrintError(std::string("加载热更DLL错误：\n") + e.what());
        LastError = e.what();
        // Only when symbols were read and handed over can they be what failed.
        if (usePdb && _pdb) {
            Log::PrintError(
                "PDB不可用，可能是DLL和PDB版本不一致，可能DLL是Release，如果是Release出包，请取消UsePdb选项，本次已跳过使用PDB");
            usePdb = false;
            LoadHotFixAssembly();
            return;
        }
        Log::PrintError(
            "加载热更DLL失败，请确保HotUpdateResources/Dll里面有HotUpdateScripts.bytes文件，并且Build Bundle后将DLC传入服务器");
        return;
    }
    Success = true;
    Quillan::Core::LoadInterpreter::InitializeInterpreter(*Appdomain);
}

void InitQuillan::OnHotFixLoaded() {
    if (!Appdomain) throw std::logic_error("no script domain: LoadHotFixAssembly has not run");
    auto program = Appdomain->FindType("HotUpdateScripts.Program");
    auto entry = program ? program.FindMethodInAllBases("RunGame", 0) : Quillan::Interp::ScriptMethod{};
    if (!entry || !entry.isStatic())
        throw Quillan::Interp::ScriptException(
            "System.MissingMethodException",
            "the script assembly has no static method HotUpdateScripts.Program.RunGame() without parameters: it is "
            "the entry point every script assembly needs, and it was not found",
            "", "");
    entry.Invoke(static_cast<MonoObject*>(nullptr), _param0.data());
}
