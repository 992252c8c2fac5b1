/*
 * Gets the route list that belongs to the version list saved at `verPath` and hands a checked
 * list, or null, back through `out`. RequestRouteListEarly sends the request before that version
 * list is at hand; TakeRouteList later awaits and checks the answer, and turns to FetchRouteList
 * when it belongs to another list. Both ways go through Checked, which logs the outcome and
 * disposes the request. Null is an ordinary result: the files then travel plain.
 */
#include "update/RouteFetch.h"

#include "engine/Log.h"
#include "engine/web/WebRequest.h"
#include "update/ContentTrust.h"
#include "update/ContentURL.h"
#include "update/FileIO.h"
#include "update/RetryPolicy.h"
#include "update/Sha256.h"

namespace pravel {

namespace {

// The finished `request` for the list at `url`, checked for `ver`.
std::shared_ptr<const RouteList> Checked(virel::WebRequest& request, const std::string& url, const std::string& ver,
                                         const ContentTrust* trust, RouteRefusal* refusal) {
    // Error, status and body are copied out first, because `body` only refers to the request's
    // data; nothing after Dispose may touch it.
    std::string error = request.error();
    long status = request.responseCode();
    const auto& body = request.data();
    std::string text(body.begin(), body.end());
    request.Dispose();
    if (!error.empty()) {
        *refusal = RouteRefusal::Unreadable;
        virel::Debug::Log("No route list at " + url + " (" + (status == 404 ? std::string("none published") : error) +
                          "): every file is downloaded plain");
        return nullptr;
    }
    std::string why;
    auto list = CheckRouteList(text, ver, trust, &why, refusal);
    // A list bound to another version list gets no message here, because the callers react
    // differently: TakeRouteList asks again, FetchRouteList gives up with its own warning.
    if (list)
        virel::Debug::Log("Route list " + url + ": " + std::to_string(list->files.size()) + " files with routes");
    else if (*refusal != RouteRefusal::OtherList)
        virel::Debug::LogWarning("Refused the route list " + url + " (" + why + "): every file is downloaded plain");
    return list;
}

// A file that cannot be read gives the same empty string as an empty one, and both callers stop on
// it, leaving `*out` null.
std::string ReadList(const std::string& verPath) {
    try {
        return ReadWholeFile(verPath);
    } catch (const std::exception& e) {
        virel::Debug::LogWarning(std::string("No route list: ") + e.what());
        return {};
    }
}

}  // namespace

std::shared_ptr<const RouteList> CheckRouteList(std::string_view text, std::string_view ver,
                                                const ContentTrust* trust, std::string* why, RouteRefusal* refusal) {
    return CheckBoundList<RouteList, RouteListError>(text, ver, trust, why, refusal);
}

virel::Routine FetchRouteList(std::string url, std::string verPath, std::shared_ptr<const ContentTrust> trust,
                              std::shared_ptr<const RouteList>* out) {
    out->reset();
    std::string ver = ReadList(verPath);
    if (ver.empty()) co_return;
    // The list's digest in the query: a cache keeps one route list per "ver".
    url += "?list=" + Sha256::Of(ver).substr(0, 16);
    auto request = virel::WebRequest::Get(url);
    request->Send();
    co_await request;
    RouteRefusal refusal;
    *out = Checked(*request, url, ver, trust.get(), &refusal);
    if (refusal == RouteRefusal::OtherList)
        virel::Debug::LogWarning("Refused the route list " + url +
                                 " (it belongs to another version list): every file is downloaded plain");
}

std::shared_ptr<virel::WebRequest> RequestRouteListEarly(const std::string& url) {
    auto request = virel::WebRequest::Get(FreshURL(url));
    request->SetRequestHeader("Cache-Control", "no-cache");
    RetryPolicy::Current().LimitRate(*request);
    request->Send();
    return request;
}

virel::Routine TakeRouteList(std::shared_ptr<virel::WebRequest> early, std::string url, std::string verPath,
                             std::shared_ptr<const ContentTrust> trust, std::shared_ptr<const RouteList>* out) {
    out->reset();
    std::string ver = ReadList(verPath);
    if (ver.empty()) {
        // The early request is already on its way, so it has to be released here; on the other
        // path Checked does that.
        early->Dispose();
        co_return;
    }
    // Usually done by now: it travelled beside "ver".
    co_await early;
    RouteRefusal refusal;
    *out = Checked(*early, url, ver, trust.get(), &refusal);
    if (refusal != RouteRefusal::OtherList) co_return;
    virel::Debug::Log("The route list at " + url + " is of another version list; asking for the one of this list");
    // Reads `verPath` afresh and names its digest in the query. A second mismatch ends there with
    // a warning, so there is one repeat at most.
    co_await FetchRouteList(url, verPath, trust, out);
}

}  // namespace pravel
