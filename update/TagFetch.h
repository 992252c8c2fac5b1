#pragma once
// The tag list "ver.tags" of the version list the device has accepted. It is
// used only when it is the list of exactly that "ver" and, with trusted
// keys, signed by one of them; anything else (none on the server,
// unreadable, another list, a bad signature) is logged and every file is
// required, as for a server without it. An accepted one is kept beside the
// device's "ver", so a start without the server knows what is required.

#include <memory>
#include <set>
#include <string>
#include <string_view>

#include "engine/Routine.h"
#include "update/TagList.h"

namespace pravel {

class ContentTrust;

// The tag list in `text` when it may be used for the list `ver`; null with
// `why` filled when not.
std::shared_ptr<const TagList> CheckTagList(std::string_view text, std::string_view ver, const ContentTrust* trust,
                                            std::string* why);

// The device's own tag list in `contentDir` when it belongs to the device's
// "ver" there (null, and every file required, when not).
std::shared_ptr<const TagList> DeviceTagList(const std::string& contentDir, const ContentTrust* trust);

// Requests `url` for the list "<contentDir>ver" and sets `*out` to the
// checked list (or null); an accepted list is saved as "<contentDir>ver.tags",
// an unusable one removes the device's.
virel::Routine FetchTagList(std::string url, std::string contentDir, std::shared_ptr<const ContentTrust> trust,
                            std::shared_ptr<const TagList>* out);

// "a,b" as tags; an empty text or a bad tag leaves `why` filled.
std::set<std::string> ParseTagSetting(std::string_view text, std::string* why);

}  // namespace pravel
