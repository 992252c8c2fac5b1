/*
 * Repairs one content file while the caller waits. The device's own lists are read first and say
 * what the file must be: its length, its CRC-32 and, with trust enabled, its SHA-256. The servers
 * are then asked one after another under a shared deadline, with each body going to a temporary
 * file. The first body that matches is renamed into place; if none does, the last failure is
 * returned as text.
 */
#include "update/SpotRepair.h"

#include <chrono>

#include "engine/web/WebRequest.h"
#include "update/ContentTrust.h"
#include "update/ContentURL.h"
#include "update/FileIO.h"
#include "update/RetryPolicy.h"
#include "update/Sha256.h"
#include "update/Utility.h"
#include "update/Versions.h"

namespace pravel {

std::string RepairNow(const std::string& contentDir, const std::string& name, const std::vector<std::string>& fileURLs,
                      const ContentTrust* trust, double seconds) {
    // Points into `list`, so `list` is declared outside the try block and must not change while
    // `record` is in use.
    const VFile* record = nullptr;
    std::vector<VFile> list;
    try {
        list = Versions::ReadVersions(contentDir + Versions::Filename);
    } catch (const std::exception& e) {
        return std::string("the device's list cannot be read: ") + e.what();
    }
    for (const VFile& r : list)
        if (r.name == name) record = &r;
    if (!record) return name + " is not in the device's list";
    std::string sha256;
    if (trust && trust->enabled()) {
        auto signedList = trust->DeviceList(contentDir + SignedList::Filename);
        const SignedFile* entry = signedList ? signedList->Find(name) : nullptr;
        if (!entry) return name + " is not in the device's signed list";
        // Copied because `entry` points into `signedList`, which ends with this block. Without
        // enabled trust the text stays empty and the SHA-256 comparison below is skipped.
        sha256 = entry->sha256;
    }
    const std::string temp = contentDir + record->hash + ".spot";
    // One deadline for all servers: with 10 seconds given and 7 spent on the first, the second
    // request gets the remaining 3.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    std::string why = "no content server given";
    for (const std::string& url : fileURLs) {
        double left = std::chrono::duration<double>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) break;
        auto request = virel::WebRequest::Get(ObjectURL(url, record->hash));
        request->SetBodyToFile(temp);
        request->SetTimeout(left);
        RetryPolicy::Current().LimitRate(*request);
        request->Send();
        virel::WebRequest::PumpUntil([&] { return request->IsDone(); }, left);
        std::string error = request->IsDone() ? request->error() : "timed out";
        request->Dispose();
        try {
            if (error.empty()) {
                FileDigests digests = DigestFile(temp);
                if (FileLength(temp) != record->len)
                    error = "another length than its record";
                else if (!EqualsIgnoreCase(digests.crc32, record->hash))
                    error = "another CRC-32 than its record";
                else if (!sha256.empty() && digests.sha256 != sha256)
                    error = "another SHA-256 than its signed record";
            }
            if (error.empty()) {
                // The rename comes after the checks, so an incomplete or wrong body never appears
                // under the listed name.
                RenameFile(temp, contentDir + name);
                return {};
            }
            RemoveFile(temp);
        } catch (const std::exception& e) {
            error = e.what();
        }
        why = url + ": " + error;
    }
    return why;
}

}  // namespace pravel
