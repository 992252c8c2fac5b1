#pragma once
// The client's settings applied before anything runs: the keys, the public
// keys content must be signed with, the engine's clock and application
// settings, and where the log goes. Failures are texts naming the file or
// setting (never a key); empty means done.

#include <memory>
#include <string>

#include "app/client/ClientLog.h"
#include "app/client/ClientSettings.h"
#include "engine/Time.h"
#include "update/ContentTrust.h"

namespace quillan_client {

// The real clock, except that while the main loop waits for its next frame
// a running download pass goes on (completions delivered, the next download
// started), so the frame rate does not bound the downloads.
class FrameClock : public virel::RealClock {
public:
    // Until the update has completed, a finished request also ends the wait,
    // so the update's steps do not each wait out a frame.
    bool updating = true;
    void SleepUntil(double seconds) override;
};

// The key settings and the assembly key file.
std::string ApplyKeys(const ClientSettings& settings);

// How much of the script stack the script log lines carry.
void ApplyLogVolume(const ClientSettings& settings);

// The script debugger of a development run, when asked for.
std::string ApplyScriptDebugger(const ClientSettings& settings);

// The public keys content lists must be signed with.
std::string ReadTrust(const ClientSettings& settings, pravel::ContentTrust& trust);

// A fresh engine on a FrameClock (returned; the runtime owns it), with the
// data directories, the version and the network reachability of the
// settings' servers.
FrameClock* StartEngine(const ClientSettings& settings);

// Where the log goes: on a terminal screen, to a file in the data directory
// unless --log names one, so it never draws over the screen.
LogSettings LogSettingsFor(const ClientSettings& settings, bool terminalScreen);
// Where the log goes when the data directory cannot take it: quillan-<uid>.log
// in the temporary directory.
std::string FallbackLogFile();

}  // namespace quillan_client
