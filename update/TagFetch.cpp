/*
 * Gets the tag list that belongs to the device's "ver", from the server or from disk, and parses a
 * tag setting. Both sources pass their text through CheckTagList together with the bytes of "ver",
 * so a saved list is checked again when it is read back. A null list is a normal result for
 * callers, and the reason goes to the log.
 */
#include "update/TagFetch.h"

#include "engine/Log.h"
#include "engine/web/WebRequest.h"
#include "update/BoundList.h"
#include "update/ContentTrust.h"
#include "update/FileIO.h"
#include "update/Sha256.h"
#include "update/Versions.h"

namespace pravel {

std::shared_ptr<const TagList> CheckTagList(std::string_view text, std::string_view ver, const ContentTrust* trust,
                                            std::string* why) {
    return CheckBoundList<TagList, TagListError>(text, ver, trust, why, nullptr);
}

std::shared_ptr<const TagList> DeviceTagList(const std::string& contentDir, const ContentTrust* trust) {
    const std::string path = contentDir + TagList::Filename;
    if (!IsFile(path)) return nullptr;
    try {
        std::string why;
        auto list = CheckTagList(ReadWholeFile(path), ReadWholeFile(contentDir + Versions::Filename), trust, &why);
        if (!list) virel::Debug::LogWarning("The device's tag list is not used (" + why + "): every file is required");
        return list;
    } catch (const std::exception& e) {
        virel::Debug::LogWarning(std::string("The device's tag list is not used: ") + e.what());
        return nullptr;
    }
}

// The strings and `trust` are taken by value because the routine is suspended during the request;
// `out` is a bare pointer, so its target must live until the routine ends.
virel::Routine FetchTagList(std::string url, std::string contentDir, std::shared_ptr<const ContentTrust> trust,
                            std::shared_ptr<const TagList>* out) {
    out->reset();
    const std::string saved = contentDir + TagList::Filename;
    std::string ver;
    try {
        // Read once: the same bytes give the digest in the query and are what the reply is checked
        // against, even if the file is replaced during the request.
        ver = ReadWholeFile(contentDir + Versions::Filename);
    } catch (const std::exception& e) {
        virel::Debug::LogWarning(std::string("No tag list: ") + e.what());
        co_return;
    }
    // The list's digest in the query: a cache keeps one tag list per "ver".
    url += "?list=" + Sha256::Of(ver).substr(0, 16);
    auto request = virel::WebRequest::Get(url);
    request->Send();
    co_await request;
    std::string error = request->error();
    long status = request->responseCode();
    const auto& body = request->data();
    // Copied before Dispose, because `body` refers to data of the request.
    std::string text(body.begin(), body.end());
    request->Dispose();
    std::string why;
    if (error.empty()) *out = CheckTagList(text, ver, trust.get(), &why);
    // A failed save is just logged: `*out` stays set, so the accepted list still serves this run.
    try {
        if (*out)
            WriteAtomically(saved, text);
        else
            RemoveFile(saved);
    } catch (const std::exception& e) {
        virel::Debug::LogWarning(std::string("The tag list is not kept on the device: ") + e.what());
    }
    if (!error.empty())
        virel::Debug::Log("No tag list at " + url + " (" + (status == 404 ? std::string("none published") : error) +
                          "): every file is required");
    else if (!*out)
        virel::Debug::LogWarning("Refused the tag list " + url + " (" + why + "): every file is required");
    else
        virel::Debug::Log("Tag list " + url + ": " + std::to_string((*out)->files.size()) + " tagged files");
}

std::set<std::string> ParseTagSetting(std::string_view text, std::string* why) {
    std::set<std::string> tags;
    why->clear();
    std::size_t pos = 0;
    // The test is <= so that the piece after a last comma is looked at too: "a," comes back with
    // pos 2 at size 2, yields an empty tag and is refused, as is an empty text at pos 0.
    while (pos <= text.size()) {
        std::size_t comma = text.find(',', pos);
        if (comma == std::string_view::npos) comma = text.size();
        std::string_view tag = text.substr(pos, comma - pos);
        while (!tag.empty() && tag.front() == ' ') tag.remove_prefix(1);
        while (!tag.empty() && tag.back() == ' ') tag.remove_suffix(1);
        if (std::string bad = TagList::CheckTagName(tag); !bad.empty()) {
            *why = bad + " in \"" + std::string(text) + "\" (tags are separated by commas)";
            return {};
        }
        tags.insert(std::string(tag));
        pos = comma + 1;
    }
    return tags;
}

}  // namespace pravel
