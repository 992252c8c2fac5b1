#pragma once
// Fetching the route list "ver.routes" of the version list the device has
// just accepted. It is used only when it is the list of exactly that "ver"
// and, with trusted keys, signed by one of them; anything else (none on the
// server, unreadable, another list, a bad signature) is logged and the
// files travel plain, as for a server without it.
//
// Without trusted keys, a device that fetches its files one by one asks for
// the route list together with "ver" (a fresh copy, like "ver" itself), so
// an update does not wait a round trip more for it (each check then fetches
// the route list too); only when that copy turns out to be the list of
// another "ver" (published in between) is it asked for again, by the
// accepted list's digest. Under trust it is asked for after "ver" is trusted.

#include <memory>
#include <string>
#include <string_view>

#include "engine/Routine.h"
#include "update/BoundList.h"
#include "update/RouteList.h"

namespace virel {
class WebRequest;
}

namespace pravel {

class ContentTrust;

// Why a route list cannot be used for a "ver".
using RouteRefusal = ListRefusal;

// The route list in `text` when it may be used for the list `ver`; null
// with `why` (and `refusal`) filled when not.
std::shared_ptr<const RouteList> CheckRouteList(std::string_view text, std::string_view ver,
                                                const ContentTrust* trust, std::string* why,
                                                RouteRefusal* refusal = nullptr);

// Requests `url` and sets `*out` to the checked list (or null).
virel::Routine FetchRouteList(std::string url, std::string verPath, std::shared_ptr<const ContentTrust> trust,
                              std::shared_ptr<const RouteList>* out);

// The request sent beside the version list's (not cached, like it).
std::shared_ptr<virel::WebRequest> RequestRouteListEarly(const std::string& url);
// Awaits `early` and checks it against the accepted savePath "ver"; when it
// is the list of another "ver", asks `url` again by that list's digest.
virel::Routine TakeRouteList(std::shared_ptr<virel::WebRequest> early, std::string url, std::string verPath,
                             std::shared_ptr<const ContentTrust> trust, std::shared_ptr<const RouteList>* out);

}  // namespace pravel
