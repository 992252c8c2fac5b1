#pragma once
// A list that travels beside "ver" ("ver.routes", "ver.tags") is used only for
// the exact "ver" it names (length and SHA-256) and, when content is signed,
// only when a trusted key signed it.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "update/ContentTrust.h"
#include "update/Sha256.h"

namespace pravel {

// Why such a list cannot be used for a "ver".
enum class ListRefusal { None, Unreadable, OtherList, Unsigned, Untrusted };

// The list of type `List` (whose parser throws `Error`) in `text` when it may
// be used for the list `ver`; null with `why` and `refusal` filled when not.
template <class List, class Error>
std::shared_ptr<const List> CheckBoundList(std::string_view text, std::string_view ver, const ContentTrust* trust,
                                           std::string* why, ListRefusal* refusal) {
    auto refuse = [&](ListRefusal kind, std::string what) -> std::shared_ptr<const List> {
        *why = std::move(what);
        if (refusal) *refusal = kind;
        return nullptr;
    };
    if (refusal) *refusal = ListRefusal::None;
    List list;
    std::string signedPart;
    try {
        list = List::Parse(text, &signedPart);
    } catch (const Error& e) {
        return refuse(ListRefusal::Unreadable, e.what());
    }
    if (static_cast<std::int64_t>(ver.size()) != list.listLength || Sha256::Of(ver) != list.listSha256)
        return refuse(ListRefusal::OtherList,
                      "it belongs to another version list (version " + std::to_string(list.version) + ")");
    if (trust && trust->enabled()) {
        if (!list.isSigned()) return refuse(ListRefusal::Unsigned, "it is not signed");
        if (!trust->VerifySigned(list.keyId, signedPart, list.signature))
            return refuse(ListRefusal::Untrusted,
                          "its signature (key " + list.keyId + ") is not one of a trusted key");
    }
    return std::make_shared<const List>(std::move(list));
}

}  // namespace pravel
