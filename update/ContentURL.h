#pragma once
// The URLs the client asks content servers (and any cache in front of them)
// for. Caches key on the whole URL, query included, and static servers
// ignore the query, so:
// - a content object's URL names its bytes ("<file URL>?h=<checksum text>"):
//   a file changed under the same name is a new cache key, an unchanged one
//   stays cached across publications, and a resumed range request asks for
//   the same key as the transfer it continues;
// - a list ("ver", "ver.sig") gets a query no request had before, so no cache
//   can answer with an old copy, whatever it was told to keep.
// Every request for server content goes through one of these two; a new kind
// of object (a compressed form, a delta) takes ObjectURL with the checksum
// text of the bytes it serves (docs/content-delivery.md).

#include <string>
#include <string_view>

namespace pravel {

// `fileURL` (a server's base, platform and file name) naming the bytes whose
// checksum text is `hash` (compared ignoring case, so written in lower case).
std::string ObjectURL(const std::string& fileURL, std::string_view hash);

// `fileURL` with a query unique to this request: the time in milliseconds and
// 64 random bits.
std::string FreshURL(const std::string& fileURL);

// `url` without its query (what a message about the request names).
std::string WithoutQuery(const std::string& url);

}  // namespace pravel
