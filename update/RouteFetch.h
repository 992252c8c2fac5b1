#pragma once
// Fetching the route list "ver.routes" of the version list the device has
// just accepted. It is used only when it is the list of exactly that "ver"
// and, with trusted keys, signed by one of them; anything else (none on the
// server, unreadable, another list, a bad signature) is logged and the
// files travel plain, as for a server without it.

#include <memory>
#include <string>
#include <string_view>

#include "engine/Routine.h"
#include "update/RouteList.h"

namespace pravel {

class ContentTrust;

// The route list in `text` when it may be used for the list `ver`; null
// with `why` filled when not.
std::shared_ptr<const RouteList> CheckRouteList(std::string_view text, std::string_view ver,
                                                const ContentTrust* trust, std::string* why);

// Requests `url` and sets `*out` to the checked list (or null).
virel::Routine FetchRouteList(std::string url, std::string verPath, std::shared_ptr<const ContentTrust> trust,
                              std::shared_ptr<const RouteList>* out);

}  // namespace pravel
