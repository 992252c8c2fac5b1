#pragma once
// The start-up component: turns the encrypted script assembly into running
// code. It reads the resource "HotUpdateScripts.bytes" (or, in development
// mode, the plain assembly file), decrypts it through QStream while a new
// script domain loads it, runs the interpreter registration and finally the
// script entry point "HotUpdateScripts.Program" "RunGame".

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/Component.h"
#include "crypto/Stream.h"

namespace Quillan::Interp {
class Domain;
}

// A text resource request as the asset manager answers it: an error text, or
// the asset's bytes (none when the bundle lacks the asset). The start-up
// releases the request right after copying the bytes.
struct TextAssetRequest {
    std::optional<std::string> error;
    std::shared_ptr<const std::vector<std::uint8_t>> bytes;
    std::function<void()> release;
};

// What the start-up relies on, replaceable.
struct InitQuillanSeams {
    // The asset manager's mode (runtime: read the resource; else development);
    // by default pravel::Assets::runtimeMode.
    std::function<bool()> runtimeMode;
    // The asset manager's synchronous text resource load; by default
    // pravel::Assets::LoadAsset(path, text).
    std::function<TextAssetRequest(std::string_view path)> loadAsset;
    // Before the resource is read (runtime mode): whether the content that
    // carries it may be run; an error text refuses it. None by default; the
    // client sets one when its content is signed.
    std::function<std::string(std::string_view path)> checkAssembly;
    // Frame statistics: GameStats.Debug = debug, GameStats.Initialize().
    std::function<void(bool debug)> startFrameStatistics;

    // The asset manager's mode and load, and the game's frame statistics.
    static InitQuillanSeams Defaults();
};

class InitQuillan : public virel::Behaviour {
public:
    static constexpr std::string_view DLLPath = "Assets/HotUpdateResources/Dll/Hidden~/HotUpdateScripts.dll";
    static constexpr std::string_view PdbPath = "Assets/HotUpdateResources/Dll/Hidden~/HotUpdateScripts.pdb";
    static constexpr std::string_view kResourcePath = "HotUpdateScripts.bytes";

    std::string TypeName() const override { return "InitQuillan"; }
    // Scene files set "key" (text), "usePdb" and "debug" (flags).
    const virel::FieldTable* Fields() const override;

    // Settings, set in the scene.
    std::string key;
    bool usePdb = false;
    bool debug = true;

    std::shared_ptr<Quillan::Core::Stream> _fs;
    std::shared_ptr<Quillan::Core::Stream> _pdb;
    std::vector<void*> _param0;  // arguments of the entry point: none

    static std::shared_ptr<InitQuillan> Instance;
    static std::shared_ptr<Quillan::Interp::Domain> Appdomain;
    static bool Success;
    // Why the last LoadHotFixAssembly() did not load the assembly (the first
    // error it wrote); empty after a load that succeeded.
    static std::string LastError;

    // Creation: keeps the scene object across scene loads; starts analytics on Android.
    void Awake() override;
    // Instance = this, frame statistics, then LoadHotFixAssembly().
    void Load();
    void LoadHotFixAssembly();
    // Runs "HotUpdateScripts.Program" "RunGame" in Appdomain.
    void OnHotFixLoaded();

    // What the start-up relies on (InitQuillanSeams::Defaults() unless the
    // program's services install or a test replaces them).
    static InitQuillanSeams seams;
    // Directory the development-mode paths are relative to (the project directory).
    static std::string projectDirectory;
    // Where development mode reads the plain assembly and its symbols; empty:
    // <projectDirectory>/Assets/HotUpdateResources/Dll/Hidden~. The symbols are
    // HotUpdateScripts.pdb there, or else the HotUpdateScripts.dll.mdb that mcs
    // writes beside the assembly.
    static std::string assemblyDirectory;
    // The plain assembly development mode reads (from the two settings above).
    static std::string DevelopmentAssemblyPath();
    // Restores the defaults above and clears Instance, Appdomain and Success (tests).
    static void ResetStatics();
};
