#include "update/RouteFetch.h"

#include "engine/Log.h"
#include "engine/web/WebRequest.h"
#include "update/ContentTrust.h"
#include "update/FileIO.h"
#include "update/Sha256.h"

namespace pravel {

std::shared_ptr<const RouteList> CheckRouteList(std::string_view text, std::string_view ver,
                                                const ContentTrust* trust, std::string* why) {
    RouteList list;
    std::string signedPart;
    try {
        list = RouteList::Parse(text, &signedPart);
    } catch (const RouteListError& e) {
        *why = e.what();
        return nullptr;
    }
    if (static_cast<std::int64_t>(ver.size()) != list.listLength || Sha256::Of(ver) != list.listSha256) {
        *why = "it belongs to another version list (version " + std::to_string(list.version) + ")";
        return nullptr;
    }
    if (trust && trust->enabled()) {
        if (!list.isSigned()) {
            *why = "it is not signed";
            return nullptr;
        }
        if (!trust->VerifySigned(list.keyId, signedPart, list.signature)) {
            *why = "its signature (key " + list.keyId + ") is not one of a trusted key";
            return nullptr;
        }
    }
    return std::make_shared<const RouteList>(std::move(list));
}

virel::Routine FetchRouteList(std::string url, std::string verPath, std::shared_ptr<const ContentTrust> trust,
                              std::shared_ptr<const RouteList>* out) {
    out->reset();
    std::string ver;
    try {
        ver = ReadWholeFile(verPath);
    } catch (const std::exception& e) {
        virel::Debug::LogWarning(std::string("No route list: ") + e.what());
        co_return;
    }
    // The list's digest in the query: a cache keeps one route list per "ver".
    url += "?list=" + Sha256::Of(ver).substr(0, 16);
    auto request = virel::WebRequest::Get(url);
    request->Send();
    co_await request;
    std::string error = request->error();
    long status = request->responseCode();
    const auto& body = request->data();
    std::string text(body.begin(), body.end());
    request->Dispose();
    if (!error.empty()) {
        virel::Debug::Log("No route list at " + url + " (" + (status == 404 ? std::string("none published") : error) +
                          "): every file is downloaded plain");
        co_return;
    }
    std::string why;
    *out = CheckRouteList(text, ver, trust.get(), &why);
    if (!*out)
        virel::Debug::LogWarning("Refused the route list " + url + " (" + why + "): every file is downloaded plain");
    else
        virel::Debug::Log("Route list " + url + ": " + std::to_string((*out)->files.size()) + " files with routes");
}

}  // namespace pravel
