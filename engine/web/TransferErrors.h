#pragma once
// What a failed transfer's error says: the kind of failure a person can act
// on ("connection refused", "timed out", ...), curl's detail and the URL.
// Internal to engine/web.

#include <curl/curl.h>

#include <string>

#include "engine/web/WebRequest.h"

namespace virel::web {

std::string Describe(WebRequest::Transfer& t, CURLcode rc);

}  // namespace virel::web
