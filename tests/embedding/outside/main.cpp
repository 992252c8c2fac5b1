// The smallest program that runs a Quillan content update and then the game
// from a team's own main (docs/embedding.md walks through it).
//   outside_game SERVER_URL DATA_DIR PACKAGED_DIR KEY_FILE
// Ends with 0 once the game's scripts have started, 4 when they did not,
// 1 when the update did not complete (the player quit).

#include <cstdio>
#include <memory>
#include <utility>

#include "app/frontend/TerminalFrontEnd.h"
#include "assets/Assets.h"
#include "program/ProgramServices.h"
#include "scripting/glue/GeneratedBindings.h"
#include "engine/Application.h"
#include "engine/Runtime.h"
#include "engine/web/WebRequest.h"
#include "program/GameSceneHandOver.h"
#include "crypto/KeySettings.h"
#include "update/UpdateScene.h"
#include "update/Updater.h"

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: outside_game SERVER_URL DATA_DIR PACKAGED_DIR KEY_FILE\n");
        return 2;
    }
    // The engine: a real clock, the data directories, web requests pumped each frame.
    virel::Runtime::Reset(std::make_unique<virel::RealClock>());
    virel::Application::setPersistentDataPath(argv[2]);
    virel::Application::setStreamingAssetsPath(argv[3]);
    virel::Runtime::EnsureHook(virel::FramePhase::Early, &virel::WebRequest::Pump);

    // The script assembly's key, from a file.
    Quillan::Core::KeySettings::Current().assemblyKey = Quillan::Core::KeySettings::ReadKeyFile(argv[4]);

    // After the update: the asset manager over the new content, the phrases
    // from it, the game scene, class binding, then the scripts' RunGame.
    auto services = Quillan::Program::ProgramServices::Standard();
    int code = 1;
    services.handOver.gameSceneStarted = [&code](bool started) {
        code = started ? 0 : 4;
        virel::Application::Quit(code);  // a real game would keep running here
    };
    Quillan::Program::InstallProgramServices(std::move(services));

    // The first scene: update screen, driver, downloads; shown in the terminal,
    // every prompt answered with its first button.
    pravel::UpdateSceneSettings settings;
    settings.baseURL = argv[1];
    pravel::UpdateScene scene = pravel::BuildUpdateScene(settings);
    Quillan::Frontend::FrontEndOptions screenOptions;
    screenOptions.autoYes = true;
    Quillan::Frontend::TerminalFrontEnd screen(screenOptions);
    screen.Attach();

    virel::Runtime::Run(60);
    return code;
}
