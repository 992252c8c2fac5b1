/*
 * Downloads a list to a file under a one-off URL and hands back the outcome, with any error worded
 * in terms of the caller's own URL.
 */
#include "update/ListFetch.h"

#include "engine/web/WebRequest.h"
#include "update/ContentURL.h"
#include "update/RetryPolicy.h"

namespace pravel {

// The strings are taken by value because the routine outlives the call that starts it; `result`
// must stay alive until the routine ends.
virel::Routine FetchList(std::string url, std::string bodyPath, ListFetchResult* result) {
    const std::string asked = FreshURL(url);
    auto request = virel::WebRequest::Get(asked);
    request->SetRequestHeader("Cache-Control", "no-cache");
    request->SetBodyToFile(bodyPath);
    RetryPolicy::Current().LimitRate(*request);
    request->Send();
    co_await request;
    result->error = request->error();
    result->responseCode = request->responseCode();
    request->Dispose();
    // The player and the log see the list's own URL.
    for (auto at = result->error.find(asked); at != std::string::npos;
         at = result->error.find(asked, at + url.size()))
        result->error.replace(at, asked.size(), url);
}

}  // namespace pravel
