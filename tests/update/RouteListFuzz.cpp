// libFuzzer target for the route list reader ("ver.routes" comes from the
// server): any text either reads or is refused with RouteListError, and a
// list that reads writes itself back as a text that reads to the same list.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "update/RouteList.h"
#include "update/Versions.h"

using namespace pravel;

// RouteList::Save writes through the version list's writer (Versions.cpp,
// which needs the engine); the reader never saves.
void pravel::WriteAtomically(const std::filesystem::path&, const std::string&) { std::abort(); }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    RouteList list;
    std::string signedPart;
    try {
        list = RouteList::Parse(text, &signedPart);
    } catch (const RouteListError&) {
        return 0;
    }
    // The signature covers a leading part of the text, ending before the
    // signature line; an unsigned list covers nothing.
    if (list.isSigned() != !signedPart.empty()) std::abort();
    if (text.substr(0, signedPart.size()) != signedPart) std::abort();
    if (list.isSigned() && text.substr(signedPart.size()).rfind("signature ", 0) != 0) std::abort();
    for (const auto& f : list.files) {
        if (list.Find(f.name) != &f) std::abort();
        for (const auto& o : f.objects)
            if (RouteList::ObjectPath(f, o).rfind(std::string(RouteList::Folder) + "/", 0) != 0) std::abort();
    }
    // The written form is canonical: it reads back to itself.
    const std::string written = list.Text();
    std::string again;
    RouteList reread;
    try {
        reread = RouteList::Parse(written, &again);
    } catch (const RouteListError&) {
        std::abort();
    }
    if (reread.Text() != written) std::abort();
    if (list.isSigned() && again != list.Body()) std::abort();
    return 0;
}
