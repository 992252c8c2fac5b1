/*
 * Maps nlohmann's value types onto the client's smaller set of kinds, and writes values as text in
 * a strict form for sending and a tolerant one for diagnostics.
 */
#include "net/Json.h"

namespace Quillan::Net {

JsonKind KindOf(const Json& value) {
    switch (value.type()) {
        case Json::value_t::string: return JsonKind::STRING;
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned:
        case Json::value_t::number_float: return JsonKind::NUMBER;
        case Json::value_t::object: return JsonKind::OBJECT;
        case Json::value_t::array: return JsonKind::ARRAY;
        case Json::value_t::boolean: return JsonKind::BOOL;
        case Json::value_t::binary: return JsonKind::BAKED;
        case Json::value_t::null:
        case Json::value_t::discarded: break;
    }
    // Reached by null and discarded values, which both break out of the switch.
    return JsonKind::NULL_;
}

const char* KindName(JsonKind kind) {
    switch (kind) {
        case JsonKind::NULL_: return "NULL";
        case JsonKind::STRING: return "STRING";
        case JsonKind::NUMBER: return "NUMBER";
        case JsonKind::OBJECT: return "OBJECT";
        case JsonKind::ARRAY: return "ARRAY";
        case JsonKind::BOOL: return "BOOL";
        case JsonKind::BAKED: return "BAKED";
    }
    // Reached only by a number cast to JsonKind that has no enumerator.
    return "NULL";
}

// dump() is strict about UTF-8 by default, so bad text raises instead of being sent.
std::string JsonText(const Json& value) { return value.dump(); }

std::string JsonTextForDisplay(const Json& value) {
    // An indent of -1 keeps the text on one line, and false leaves non-ASCII characters unescaped.
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace Quillan::Net
