#include "tools/bundle/VariantTags.h"

#include <algorithm>

namespace pravel::tools {

namespace {

// The file name as a pattern that matches it alone.
std::string Literal(const std::string& name) {
    std::string out;
    for (char c : name) {
        if (c == '*' || c == '?' || c == '[' || c == '\\') out += '\\';
        out += c;
    }
    return out;
}

}  // namespace

std::vector<std::string> VariantTagLines(const Manifest& manifest) {
    const auto& entries = manifest.activeVariants;
    std::vector<std::string> lines;
    for (const auto& bundle : manifest.bundles) {
        // A variant bundle is a row named by an entry "base.variant"; its
        // variant is the word after the base, as the client ranks it.
        const std::size_t dot = bundle.name.find('.');
        if (dot == std::string::npos || std::find(entries.begin(), entries.end(), bundle.name) == entries.end())
            continue;
        const std::size_t end = bundle.name.find('.', dot + 1);
        const std::string variant =
            bundle.name.substr(dot + 1, end == std::string::npos ? std::string::npos : end - dot - 1);
        lines.push_back(variant + " " + Literal(bundle.name));
    }
    return lines;
}

}  // namespace pravel::tools
