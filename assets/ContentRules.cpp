/*
 * Turns the text of a rules file into a ContentRules value and answers path questions from it.
 * RulesOfTree picks the file and ReadRules parses it, checking names and trimming paths as it
 * goes, so MatchRules and UnderPath can compare plain prefixes later. No state is kept between
 * calls. A bad rule throws std::runtime_error, so a caller gets either the complete rules or none.
 */
#include "assets/ContentRules.h"

#include <cctype>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include "assets/SourceTreeLoader.h"
#include "update/VFile.h"

namespace fs = std::filesystem;

namespace pravel {

namespace {

constexpr const char* kExtension = ".virel3d";
constexpr const char* kManifestBundle = "manifest.virel3d";

std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool EndsWith(const std::string& s, const std::string& suffix) {
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// "./ui/icons/" becomes "ui/icons", the form UnderPath needs: a slash left at the end would make
// its own check for "/" miss.
std::string Trimmed(std::string p) {
    while (!p.empty() && p.back() == '/') p.pop_back();
    while (p.rfind("./", 0) == 0) p.erase(0, 2);
    return p;
}

}  // namespace

bool UnderPath(const std::string& path, const std::string& prefix) {
    if (prefix.empty()) return true;
    if (path == prefix) return true;
    // The "/" right after the prefix keeps whole folder names apart: "ui" holds "ui/a.png" but not
    // "ui2/a.png".
    return path.size() > prefix.size() && path.compare(0, prefix.size(), prefix) == 0 && path[prefix.size()] == '/';
}

// The result points into `rules`, which must outlive it and stay unchanged. When several variant
// folders hold the path, the last one listed wins, and the excludes are then not looked at.
RuleMatch MatchRules(const std::string& assetPath, const ContentRules& rules) {
    RuleMatch m;
    for (const auto& v : rules.variants)
        if (!v.dir.empty() && UnderPath(assetPath, v.dir) && assetPath != v.dir) m.variant = &v;
    if (m.variant) return m;
    for (const auto& x : rules.excludes)
        if (UnderPath(assetPath, x.path)) m.excludes.push_back(&x);
    return m;
}

ContentRules RulesOfTree(const fs::path& src, const fs::path& rulesFile) {
    // A file named by the caller must be readable, or ReadRules throws; only the default file may
    // be absent.
    if (!rulesFile.empty()) return ReadRules(rulesFile);
    std::error_code ec;
    if (fs::is_regular_file(src / kDefaultRulesFile, ec)) return ReadRules(src / kDefaultRulesFile);
    return {};
}

std::string BundleFileName(const std::string& given, const std::string& where, bool alwaysExtend) {
    std::string name = Lower(given);
    // "v1.2" stays as it is by default but becomes "v1.2.virel3d" with alwaysExtend. The checks
    // below see this final name, so "Manifest" is caught as reserved too.
    if (alwaysExtend ? !EndsWith(name, kExtension) : name.find('.') == std::string::npos) name += kExtension;
    auto fail = [&](const std::string& why) {
        throw std::runtime_error(where + ": bundle name \"" + given + "\" " + why);
    };
    if (std::string why = CheckRecordName(name); !why.empty()) fail("refused: " + why);
    if (name.find('/') != std::string::npos) fail("refused: a bundle name is a file name, without \"/\"");
    // front() has a character to read: an empty name was extended to ".virel3d" above.
    if (name.front() == '.') fail("refused: it starts with \".\"");
    if (name == kManifestBundle) fail("is reserved for the manifest");
    if (IsReservedRecordName(name)) fail("is reserved for the content update's own files");
    return name;
}

ContentRules ReadRules(const fs::path& file) {
    std::ifstream in(file);
    if (!in) throw std::runtime_error(file.string() + ": cannot be read");
    ContentRules rules;
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        // A "#" cuts the line even inside a word, so no path can contain one, nor a space.
        if (auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
        std::istringstream words(line);
        std::vector<std::string> w;
        for (std::string s; words >> s;) w.push_back(s);
        if (w.empty()) continue;
        const std::string where = file.string() + ":" + std::to_string(number);
        auto fail = [&](const std::string& why) { throw std::runtime_error(where + ": " + why); };
        if (w[0] == "bundle") {
            if (w.size() < 3) fail("bundle needs a name and at least one path");
            const std::string name = BundleFileName(w[1], where);
            for (std::size_t i = 2; i < w.size(); ++i) rules.bundles.push_back({Trimmed(w[i]), name, where});
        } else if (w[0] == "exclude") {
            if (w.size() < 2) fail("exclude needs a path");
            for (std::size_t i = 1; i < w.size(); ++i) rules.excludes.push_back({Trimmed(w[i]), where});
        } else if (w[0] == "type") {
            if (w.size() != 3) fail("type needs an extension and a type");
            auto type = virel::AssetTypeFromName(w[2]);
            if (!type || *type == virel::AssetType::Any) fail("unknown type '" + w[2] + "'");
            rules.types[Lower(w[1])] = *type;
        } else if (w[0] == "variant") {
            const std::string& entry = w.size() > 1 ? w[1] : std::string();
            const auto dot = entry.find('.');
            // Exactly one dot with text on both sides: "ui.hd" passes, while "ui", ".hd", "ui."
            // and "ui.hd.x" fail.
            if (w.size() < 2 || w.size() > 3 || dot == std::string::npos || dot == 0 || dot + 1 == entry.size() ||
                entry.find('.', dot + 1) != std::string::npos)
                fail("variant needs one entry of the form base.variant, and optionally the folder of its files");
            if (std::string why = CheckRecordName(entry); !why.empty() || entry.find('/') != std::string::npos)
                fail("variant entry \"" + entry + "\" refused: " + (why.empty() ? "it holds a \"/\"" : why));
            rules.variants.push_back({entry, w.size() == 3 ? Trimmed(w[2]) : std::string(), where});
        } else {
            fail("unknown rule '" + w[0] + "' (bundle, exclude, type, variant)");
        }
    }
    return rules;
}

virel::AssetType TypeOf(const std::string& assetPath, const ContentRules& rules) {
    if (rules.types.empty()) return StoredTypeOf(assetPath);
    // An extension never holds a "/": the file name is enough.
    const std::string lower = Lower(assetPath.substr(assetPath.rfind('/') + 1));
    // Keys are tried in sorted order and the first suffix that fits wins. They were lowercased on
    // reading, hence the lowercased file name.
    for (const auto& [ext, type] : rules.types)
        if (EndsWith(lower, ext)) return type;
    return StoredTypeOf(assetPath);
}

}  // namespace pravel
