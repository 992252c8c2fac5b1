#pragma once
// The framework's log facade: one engine log line per call, tagged.
// An absent message (nullptr / no argument) gives the tag alone.

#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>

#include "engine/Object.h"

namespace Quillan::Core {

class Log {
public:
    static constexpr std::string_view kPrintTag = "[Quillan] ";
    static constexpr std::string_view kWarningTag = "<color=#ffa673>[Quillan Warnning]</color> ";
    static constexpr std::string_view kErrorTag = "<color=#db4259>[Quillan Error]</color> ";

    static void Print() { PrintText({}); }
    static void PrintWarning() { PrintWarningText({}); }
    static void PrintError() { PrintErrorText({}); }
    template <class T> static void Print(const T& message) { PrintText(TextOf(message)); }
    template <class T> static void PrintWarning(const T& message) { PrintWarningText(TextOf(message)); }
    template <class T> static void PrintError(const T& message) { PrintErrorText(TextOf(message)); }

    static void PrintText(std::string_view text);
    static void PrintWarningText(std::string_view text);
    static void PrintErrorText(std::string_view text);

    // The text form of a message: strings as they are, booleans as
    // "True"/"False", numbers in their shortest form, engine objects through
    // ToString(), null pointers as nothing.
    template <class T>
    static std::string TextOf(const T& message) {
        if constexpr (std::is_same_v<T, std::nullptr_t>) {
            return {};
        } else if constexpr (std::is_same_v<T, bool>) {
            return message ? "True" : "False";
        } else if constexpr (std::is_convertible_v<T, const char*>) {
            const char* text = message;
            return text ? std::string(text) : std::string();
        } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
            return std::string(std::string_view(message));
        } else if constexpr (std::is_pointer_v<T>) {
            return message ? TextOf(*message) : std::string();
        } else if constexpr (requires { message.get(); *message; }) {
            return message ? TextOf(*message) : std::string();
        } else if constexpr (requires { message.ToString(); }) {
            return message.ToString();
        } else {
            std::ostringstream out;
            out << message;
            return out.str();
        }
    }
};

}  // namespace Quillan::Core
