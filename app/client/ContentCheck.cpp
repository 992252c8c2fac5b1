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

int CheckContent(const std::string& dlcDir, pravel::Updater& updater) {
    const fs::path dir(dlcDir);
    if (!pravel::IsFile(dir / pravel::Versions::Dataname)) {
        std::printf("verify: no content on the device yet (%s); the update fetches it\n",
                    (dir / pravel::Versions::Dataname).c_str());
        return 0;
    }
    std::vector<pravel::VFile> list;
    try {
        if (pravel::IsFile(dir / pravel::Versions::Filename))
            list = pravel::Versions::ReadVersions(dir / pravel::Versions::Filename);
    } catch (const std::exception& e) {
        // The update replaces an unreadable list; the bodies are still checked.
        std::printf("verify: the device's version list cannot be read (%s)\n", e.what());
    }
    auto start = std::chrono::steady_clock::now();
    pravel::DiskCheckReport report = pravel::CheckDisk(dir / pravel::Versions::Dataname, list);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!report.error.empty()) {
        // The update fetches a data file it cannot read again whole.
        std::printf("verify: \"res\" cannot be read: %s\n", report.error.c_str());
        virel::Debug::LogError("verify: \"res\" cannot be read: " + report.error);
        std::fflush(stdout);
        return -1;
    }
    std::printf("verify: %lld files, %.1f MiB checked in %.2f s: ", static_cast<long long>(report.records),
                static_cast<double>(report.bytes) / (1 << 20), seconds);
    if (report.damaged.empty()) {
        std::printf("all whole\n");
    } else {
        std::printf("%zu damaged:", report.damaged.size());
        for (const auto& name : report.damaged) {
            std::printf(" %s", name.c_str());
            updater.repair.insert(name);
            // Kept on the device until an update has fetched it again, even
            // when this run cannot reach a server.
            if (!pravel::MarkForRepair(dlcDir, name))
                virel::Debug::LogError("verify: cannot keep " + name + " in the repair list");
            virel::Debug::LogWarning("verify: damaged inside res: " + name);
        }
        std::printf("\n");
    }
    auto names = [](const char* what, const std::vector<std::string>& list) {
        if (list.empty()) return;
        std::printf("verify: %zu %s:", list.size(), what);
        for (const auto& name : list) std::printf(" %s", name.c_str());
        std::printf("\n");
    };
    // The update fetches what is missing; a record the list does not name
    // goes at the next merge.
    names("inside res but not in the list", report.unlisted);
    names("in the list but missing from res", report.missing);
    std::fflush(stdout);
    return static_cast<int>(report.damaged.size());
}

void ReportRepair(int damaged) {
    if (damaged > 0)
        std::printf("verify: %d damaged file%s fetched again and merged\n", damaged, damaged == 1 ? "" : "s");
    else if (damaged < 0)
        std::printf("verify: \"res\" fetched again\n");
    std::fflush(stdout);
}

}  // namespace quillan_client
