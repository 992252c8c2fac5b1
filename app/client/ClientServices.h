#pragma once
// The program's services as the client fills them: the standard ones, the
// content source tree in development mode, the signed-content check of the
// script assembly, the hand-over only when the game follows the update, and
// the report of the scripts' start.

#include <memory>

#include "app/client/ClientSettings.h"
#include "update/ContentTrust.h"

namespace quillan_client {

// How the game's start went (filled by the hand-over's report).
struct GameStart {
    bool reported = false;   // the hand-over has run the scripts' start
    double at = -1;          // realtimeSinceStartup then
    int exitCode = 0;        // 0, or kExitGameFailed
};

// Installs the services once, before the first frame. `game` must outlive the run.
void InstallClientServices(const ClientSettings& settings, const std::shared_ptr<pravel::ContentTrust>& trust,
                           GameStart& game);

}  // namespace quillan_client
