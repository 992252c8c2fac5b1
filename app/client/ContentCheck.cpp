#include "app/client/ContentCheck.h"

#include <chrono>
#include <cstdio>
#include <filesystem>

#include "engine/Log.h"
#include "update/DiskCheck.h"
#include "update/FileIO.h"
#include "update/RepairList.h"
#include "update/Updater.h"
#include "update/Versions.h"

namespace quillan_client {

namespace fs = std::filesystem;

int CheckContent(const std::string& dlcDir, pravel::Updater& updater, const Say& say) {
    const fs::path dir(dlcDir);
    if (!pravel::IsFile(dir / pravel::Versions::Dataname)) {
        say("verify: no content on the device yet (" + (dir / pravel::Versions::Dataname).string() +
            "); the update fetches it");
        return 0;
    }
    std::vector<pravel::VFile> list;
    try {
        if (pravel::IsFile(dir / pravel::Versions::Filename))
            list = pravel::Versions::ReadVersions(dir / pravel::Versions::Filename);
    } catch (const std::exception& e) {
        // The update replaces an unreadable list; the bodies are still checked.
        say(std::string("verify: the device's version list cannot be read (") + e.what() + ")");
    }
    auto start = std::chrono::steady_clock::now();
    pravel::DiskCheckReport report = pravel::CheckDisk(dir / pravel::Versions::Dataname, list);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!report.error.empty()) {
        // The update fetches a data file it cannot read again whole.
        say("verify: \"res\" cannot be read: " + report.error);
        virel::Debug::LogError("verify: \"res\" cannot be read: " + report.error);
        return -1;
    }
    char head[128];
    std::snprintf(head, sizeof head, "verify: %lld files, %.1f MiB checked in %.2f s: ",
                  static_cast<long long>(report.records), static_cast<double>(report.bytes) / (1 << 20), seconds);
    std::string line = head;
    if (report.damaged.empty()) {
        line += "all whole";
    } else {
        line += std::to_string(report.damaged.size()) + " damaged:";
        for (const auto& name : report.damaged) {
            line += " " + name;
            updater.repair.insert(name);
            // Kept on the device until an update has fetched it again, even
            // when this run cannot reach a server.
            if (!pravel::MarkForRepair(dlcDir, name))
                virel::Debug::LogError("verify: cannot keep " + name + " in the repair list");
            virel::Debug::LogWarning("verify: damaged inside res: " + name);
        }
    }
    say(line);
    auto names = [&say](const char* what, const std::vector<std::string>& found) {
        if (found.empty()) return;
        std::string text = "verify: " + std::to_string(found.size()) + " " + what + ":";
        for (const auto& name : found) text += " " + name;
        say(text);
    };
    // The update fetches what is missing; a record the list does not name
    // goes at the next merge.
    names("inside res but not in the list", report.unlisted);
    names("in the list but missing from res", report.missing);
    return static_cast<int>(report.damaged.size());
}

void ReportRepair(int damaged, const Say& say) {
    if (damaged > 0)
        say("verify: " + std::to_string(damaged) + " damaged file" + (damaged == 1 ? "" : "s") +
            " fetched again and merged");
    else if (damaged < 0)
        say("verify: \"res\" fetched again");
}

}  // namespace quillan_client
