#pragma once
// How the socket client sees a JSON value. Values are nlohmann::json; the
// seven kinds below are the client's view of them (see docs/socketio.md):
//   null, discarded -> NULL      string  -> STRING
//   integer, unsigned, float -> NUMBER
//   object -> OBJECT   array -> ARRAY   boolean -> BOOL   binary -> BAKED

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace Quillan::Net {

using Json = nlohmann::json;

enum class JsonKind : int { NULL_ = 0, STRING = 1, NUMBER = 2, OBJECT = 3, ARRAY = 4, BOOL = 5, BAKED = 6 };

JsonKind KindOf(const Json& value);
// "NULL", "STRING", "NUMBER", "OBJECT", "ARRAY", "BOOL", "BAKED".
const char* KindName(JsonKind kind);

// The compact JSON text of a value. Strings that are not valid UTF-8 raise
// nlohmann::json::type_error.
std::string JsonText(const Json& value);
// The same, with invalid UTF-8 replaced, for diagnostics; never throws.
std::string JsonTextForDisplay(const Json& value);

}  // namespace Quillan::Net
