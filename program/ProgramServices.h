#pragma once
// The seams between the layers, in one place. A lower layer declares what it
// needs of the layers above it as a struct of its own (the update driver's
// UpdaterSeams, the start-up's InitQuillanSeams, the hand-over's
// HandOverSeams, the streams' error route, the localization table's source);
// the program fills them all here, once (and registers the class binding,
// which puts its own redirections over the script host's):
//
//   auto services = Quillan::Program::ProgramServices::Standard();
//   services.startup.checkAssembly = ...;          // what this program adds
//   Quillan::Program::InstallProgramServices(std::move(services));
//
// A seam left unset is named in a warning on the first frame after the
// install, so a forgotten one does not go silently unused.

#include <string>
#include <utility>
#include <vector>

#include "core/Localization.h"
#include "crypto/StreamLog.h"
#include "program/GameSceneHandOver.h"
#include "scripting/glue/GeneratedBindings.h"
#include "scripting/startup/InitQuillan.h"
#include "update/Updater.h"

namespace Quillan::Program {

struct ProgramServices {
    // The update driver: the asset manager's download directory and clear,
    // the hand-over to the game scene.
    pravel::UpdaterSeams updater;
    // The script start-up: asset mode and load, the assembly check (may stay
    // unset: content that is not signed), frame statistics.
    InitQuillanSeams startup;
    // The game-scene hand-over: the binding manager, the start report (may
    // stay unset).
    pravel::HandOverSeams handOver;
    // Where the encrypted streams' misuse lines go.
    Quillan::Core::StreamErrorLog streamErrorLog;
    // Where the phrases come from.
    Quillan::Core::Localization::TableSource localization;
    // Seams this program leaves unset on purpose, by the names UnsetSeams()
    // gives (for example "updater.loadGameScene" when the run ends with the
    // update): not warned about.
    std::vector<std::string> leftUnset;

    // Every seam filled with the program's own parts: the asset manager, the
    // game-scene hand-over, the class binding, the program log.
    static ProgramServices Standard();
};

// Puts every seam of `services` in place (and registers every library's
// components, Quillan::RegisterAll, and the class binding's).
void InstallSeams(ProgramServices services);

// The one install: the generated host bindings when the calling program links
// them (decided where this is compiled, in the program, since the library
// itself does not link them), then every seam. Call it once at start-up,
// after the runtime's Reset and before the first domain; tests call it in
// their set-up.
inline void InstallProgramServices(ProgramServices services) {
    Quillan::Managed::RegisterLinkedHostBindings();
    InstallSeams(std::move(services));
}

// The seams that are unset now, by name ("updater.assetsClear", ...),
// without the optional ones and those the last install left unset on
// purpose.
std::vector<std::string> UnsetSeams();

}  // namespace Quillan::Program
