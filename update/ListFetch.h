#pragma once
// A version list or its sidecar fetched so that no cache along the way can
// answer with an old copy: a query unique to the request (ContentURL.h) and
// "Cache-Control: no-cache". The body goes to a file, which appears only once
// it is whole.

#include <string>

#include "engine/Routine.h"

namespace pravel {

struct ListFetchResult {
    // Empty on success; names `url`, not the one-off URL asked.
    std::string error;
    long responseCode = 0;
};

virel::Routine FetchList(std::string url, std::string bodyPath, ListFetchResult* result);

}  // namespace pravel
