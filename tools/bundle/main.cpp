// quillan-bundle: builds the bundles and the manifest of a content source
// tree, and inspects what was built or published: the assets of a bundle
// (also one stored inside the data file "res"), why one bundle needs
// another, sizes, and the difference between two builds.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/cli/CommandLine.h"
#include "engine/bundle/AssetBundle.h"
#include "engine/io/AtomicFile.h"
#include "tools/bundle/BuiltContent.h"
#include "tools/bundle/BundleBuilder.h"
#include "tools/bundle/Reports.h"
#include "tools/bundle/Verify.h"
#include "tools/bundle/VariantTags.h"

namespace fs = std::filesystem;
using nlohmann::ordered_json;
using namespace pravel::tools;

namespace {

// Printed first by PrintHelp, and also handed to StandardOption when main meets --version.
constexpr const char* kUsage =
    "usage: quillan-bundle build SRC OUT [--rules FILE] [--refuse-cycles] [--max-merge N]\n"
    "                            [--max-merge-bytes N] [--warn-large-merges] [--no-cache]\n"
    "                            [--json]\n"
    "       quillan-bundle list FILE [--offset N | --member NAME] [--json]\n"
    "       quillan-bundle extract FILE ASSET OUT [--offset N | --member NAME]\n"
    "       quillan-bundle extract FILE --all DIR [--offset N | --member NAME] [--json]\n"
    "       quillan-bundle deps DIR [BUNDLE [NEEDED]] [--json]\n"
    "       quillan-bundle size DIR [--json]\n"
    "       quillan-bundle diff OLD NEW [--json]\n"
    "       quillan-bundle verify DIR [--json]\n"
    "       quillan-bundle tags DIR\n"
    "       quillan-bundle COMMAND --help\n";

// Help text for one command. PrintHelp writes `text` as it stands, so each text has to end with
// its own line feed.
struct CommandHelp {
    const char* name;
    const char* text;
};

// The order here is the order of the full help. Names are matched with what the user typed and are
// kept apart from kTable: a command added there without a row here would still run, but its --help
// would show just the usage and the common options. The merge limits quoted in the build text are
// literals too; Build sets a limit only when its option is given, so the text has to follow the
// defaults of BuildOptions.
const CommandHelp kCommands[] = {
    {"build",
     "build    packs the content tree SRC into bundles in OUT, ready for\n"
     "         quillan-publish: one bundle per top folder of\n"
     "         SRC/Assets/HotUpdateResources (or of SRC), named in lower case\n"
     "         with \".virel3d\", and manifest.virel3d holding \"Manifest.asset\"\n"
     "         (which asset is in which bundle, which bundle needs which).\n"
     "         Asset paths are paths below SRC, e.g.\n"
     "         Assets/HotUpdateResources/Scene/Game.virel. The same input gives\n"
     "         byte-for-byte the same bundles.\n"
     "         Scene (.virel, .scene) and prefab (.prefab) files are JSON; a\n"
     "         string in them naming another asset (its path, or its path below\n"
     "         Assets/HotUpdateResources) makes their bundle need that asset's.\n"
     "         Cycles: bundles that need each other would never unload, so the\n"
     "         bundles of a cycle are merged into the one whose name sorts\n"
     "         first, and a note says which and why; --refuse-cycles fails\n"
     "         the build naming the cycle instead.\n"
     "         OUT is built beside itself and swapped in whole when complete:\n"
     "         a failed build leaves it as it was. Other files in OUT stay;\n"
     "         unchanged bundles keep their files. Symbolic links are followed\n"
     "         within SRC; a link out of SRC fails the build.\n"
     "  --rules FILE      build description (default SRC/quillan-bundle.rules when\n"
     "                    it exists, which development mode reads too), one rule\n"
     "                    a line (# comments):\n"
     "                      bundle NAME PATH...   files at or below PATH go into\n"
     "                                            NAME (a plain file name)\n"
     "                      exclude PATH...       leave files out\n"
     "                      type EXT TYPE         store *EXT as text, bytes, scene,\n"
     "                                            prefab, texture, audio or object\n"
     "                      variant BASE.VARIANT [DIR]\n"
     "                                            an active variant of the manifest;\n"
     "                                            with DIR, the variant bundle\n"
     "                                            BASE.VARIANT is built: every asset\n"
     "                                            of the bundle BASE under its own\n"
     "                                            path, replaced by the file of the\n"
     "                                            same path below DIR (DIR mirrors\n"
     "                                            Assets/HotUpdateResources). The\n"
     "                                            first variant named ranks first.\n"
     "  --refuse-cycles   fail instead of merging bundles that need each other;\n"
     "                    the note and the failure show the shortest cycle,\n"
     "                    one asset reference per hop\n"
     "  --max-merge N     fail when a cycle would merge more than N bundles\n"
     "                    (default 16; 0: no limit)\n"
     "  --max-merge-bytes N\n"
     "                    fail when a merged bundle would hold more than N bytes\n"
     "                    (default 67108864; 0: no limit)\n"
     "  --warn-large-merges\n"
     "                    warn about a merge over the limits instead of failing\n"
     "  --no-cache        a full build: read every source file and write every\n"
     "                    bundle. Otherwise the cache .OUT.build-cache beside OUT\n"
     "                    (sizes, times and CRC-32s of the sources, the rules,\n"
     "                    the tool's version) keeps unchanged bundles as they are\n"
     "                    in OUT, neither read nor written.\n"},
    {"list",
     "list     prints each asset of a bundle: name, type, size in bytes.\n"
     "         Control characters in names print as \\xNN, a backslash as \\\\.\n"},
    {"extract",
     "extract  writes the stored bytes of one asset to OUT (\"-\": standard\n"
     "         output), or with --all every asset to DIR under its name (names\n"
     "         that would leave DIR are refused before anything is written).\n"
     "         Assets are copied in pieces, so any size needs little memory.\n"},
    {"deps",
     "deps     prints why bundles need each other: for each dependency the\n"
     "         manifest of DIR records, the scenes and prefabs that name an\n"
     "         asset of the needed bundle. BUNDLE limits it to one bundle,\n"
     "         NEEDED to one dependency.\n"},
    {"size",
     "size     prints each bundle of DIR with its size, asset count and largest\n"
     "         asset, and the total.\n"},
    {"diff",
     "diff     compares two builds or published folders: bundles and assets\n"
     "         added (+), removed (-), changed (~) and moved (>), with sizes, and\n"
     "         what a client updating from OLD to NEW downloads.\n"},
    {"verify",
     "verify   checks a build or published folder as a client finds it: every\n"
     "         bundle of the manifest is there (a file or a member of \"res\")\n"
     "         with the manifest's length and CRC-32, opens with a readable\n"
     "         index and holds the assets the manifest places in it, every\n"
     "         dependency is a bundle of the manifest, and no bundle needs\n"
     "         itself. Prints one line per problem; exit 0 when there is none,\n"
     "         1 when there is one (or the manifest cannot be read).\n"},
    {"tags",
     "tags     prints the variant bundles of DIR as content tags for\n"
     "         quillan-publish --tags, one \"TAG GLOB\" line each: the variant's\n"
     "         name and the bundle's file name (\"hd ui.hd\"). A client started\n"
     "         with --variant hd then downloads the hd bundles and the untagged\n"
     "         files (the bases among them), no other variant's.\n"},
};

constexpr const char* kOptions =
    "\n"
    "DIR, OLD and NEW are build folders (quillan-bundle build) or published\n"
    "folders (quillan-publish), whose bundles may be members of \"res\".\n"
    "\n"
    "options:\n"
    "  --offset N     the bundle starts N bytes into FILE (a member of \"res\":\n"
    "                 see quillan-publish --list)\n"
    "  --member NAME  the bundle is the member NAME of the data file FILE\n"
    "  --json         print the result as one JSON object\n"
    "  -h, --help     show this text\n"
    "\n"
    "  --version      print the program's version\n"
    "\n"
    "exit codes: 0 done, 1 failed (one line says why), 2 usage error\n";

// An empty command prints the help of all commands, a name only its own, both between the usage
// and the common options. main refuses unknown names before calling this.
void PrintHelp(const std::string& command) {
    std::cout << kUsage << "\n";
    for (const auto& c : kCommands)
        if (command.empty() || command == c.name) std::cout << c.text;
    std::cout << kOptions;
}

constexpr const char* kProgram = "quillan-bundle";

// Usage and Failure return the exit status, so a command can report and leave in one statement:
// return Usage("...").
int Usage(const std::string& message) { return Quillan::Cli::UsageError(kProgram, message); }

int Failure(const std::string& message) { return Quillan::Cli::Failure(kProgram, message); }

// Names as printed in plain text: control characters as \xNN and a
// backslash doubled, so a name is one line and one column.
std::string Escaped(std::string_view s) {
    std::string out;
    // The loop variable is unsigned on purpose: as a signed char, a byte from 0x80 up would be
    // negative, pass the c < 0x20 test and break UTF-8 names into escapes. Such bytes are now
    // copied unchanged.
    for (unsigned char c : s) {
        if (c == '\\') {
            out += "\\\\";
        } else if (c < 0x20 || c == 0x7f) {
            // Room for a backslash, the x, two hex digits and the closing zero; a tab (0x09)
            // becomes \x09.
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

void PrintJson(const ordered_json& j) {
    // Bytes that are not valid UTF-8 are replaced by U+FFFD; the library's default handler would
    // throw, and asset names or paths may hold such bytes. VerifyCommand calls this outside its
    // try block, so a throw there would end the program.
    std::cout << j.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
}

// The parsed command line. main fills it and checks that each option fits the command before the
// command runs; the command itself checks how many positional arguments it got, which do not
// include the command name.
struct Args {
    std::string command;
    std::vector<std::string> positional;
    std::map<std::string, std::string> options;  // "--rules" -> value; flags -> ""
    bool has(const std::string& o) const { return options.count(o) > 0; }
};

bool ParseCount(const std::string& text, std::uint64_t& out) {
    // At most 19 digits are accepted, because the largest such number, 9999999999999999999, still
    // fits 64 bits (up to 18446744073709551615), so stoull cannot overflow. A sign, a space or an
    // empty text is refused, and `out` keeps its value then.
    if (text.empty() || text.size() > 19 || text.find_first_not_of("0123456789") != std::string::npos) return false;
    out = std::stoull(text);
    return true;
}

// --- commands ---

int Build(const Args& a) {
    if (a.positional.size() != 2) return Usage("build needs SRC and OUT");
    pravel::ContentRules rules;
    BuildOptions options;
    options.refuseCycles = a.has("--refuse-cycles");
    options.warnLargeMerges = a.has("--warn-large-merges");
    options.useCache = !a.has("--no-cache");
    std::uint64_t limit = 0;
    // Without the option the default in BuildOptions stands. Both limits are parsed before the
    // source tree is touched, so a mistyped number costs no build.
    if (a.has("--max-merge")) {
        if (!ParseCount(a.options.at("--max-merge"), limit)) return Usage("--max-merge needs a bundle count");
        options.maxMergedBundles = static_cast<std::size_t>(limit);
    }
    if (a.has("--max-merge-bytes")) {
        if (!ParseCount(a.options.at("--max-merge-bytes"), limit)) return Usage("--max-merge-bytes needs a byte count");
        options.maxMergedBytes = limit;
    }
    BuildResult result;
    try {
        // An empty string tells RulesOfTree that no rules file was named on the command line.
        rules = pravel::RulesOfTree(a.positional[0], a.has("--rules") ? a.options.at("--rules") : std::string());
        result = BuildBundles(a.positional[0], a.positional[1], rules, options);
    } catch (const std::exception& e) {
        return Failure(e.what());
    }
    for (const auto& w : result.warnings) Quillan::Cli::Warning(kProgram, w);
    // Notes go to the error stream, which keeps standard output a single JSON object under --json.
    // Notes and warnings are repeated inside that object.
    for (const auto& n : result.notes) std::cerr << kProgram << ": note: " << n << "\n";
    if (a.has("--json")) {
        ordered_json bundles = ordered_json::array();
        for (const auto& b : result.bundles) {
            ordered_json j{{"name", b.name}, {"assets", b.assets.size()}, {"size", b.size}, {"needs", b.deps}};
            // The keys variantOf and merged appear only when they have something to say, while
            // "needs" is there even as an empty list. Readers of the JSON have to allow for the
            // missing keys.
            if (!b.variantOf.empty()) j["variantOf"] = b.variantOf;
            if (!b.merged.empty()) j["merged"] = b.merged;
            bundles.push_back(std::move(j));
        }
        PrintJson({{"bundles", bundles},
                   {"manifest", {{"assets", result.manifest.assets.size()}, {"bundles", result.manifest.bundles.size()},
                                 {"activeVariants", result.manifest.activeVariants}}},
                   {"written", result.written},
                   {"unchanged", result.reused},
                   {"warnings", result.warnings},
                   {"notes", result.notes}});
        return 0;
    }
    // Plain text gives one line per bundle, with the variant, merged and dependency parts added
    // only when they apply, then the manifest's totals and how many bundles were written or kept.
    for (const auto& b : result.bundles) {
        std::cout << b.name << ": " << b.assets.size() << " asset" << (b.assets.size() == 1 ? "" : "s") << ", " << b.size
                  << " bytes";
        if (!b.variantOf.empty()) std::cout << ", variant of " << b.variantOf;
        if (!b.merged.empty()) {
            std::cout << ", holds";
            for (const auto& m : b.merged) std::cout << " " << m;
        }
        if (!b.deps.empty()) {
            std::cout << ", needs";
            for (const auto& d : b.deps) std::cout << " " << d;
        }
        std::cout << "\n";
    }
    std::cout << "manifest.virel3d: " << result.manifest.assets.size() << " assets in " << result.manifest.bundles.size()
              << " bundles\n";
    std::cout << "written: " << result.written << " bundle" << (result.written == 1 ? "" : "s") << ", unchanged: "
              << result.reused << "\n";
    return 0;
}

// The bundle that list and extract read: FILE, at --offset or as --member.
virel::Ref<virel::AssetBundle> OpenBundle(const Args& a, std::string& label) {
    // Callers check first that FILE was given, since positional[0] is read unchecked. Offset 0,
    // the start of the file, is used when neither option is present.
    std::uint64_t offset = 0;
    std::string file = a.positional[0];
    label = file;
    if (a.has("--member")) {
        // Only the member's offset is taken over: the bundle is then opened in the data file
        // itself, at that place. The label names the member too, so that messages and JSON tell it
        // from the whole file.
        BundleFile m = MemberOf(file, a.options.at("--member"));
        offset = m.offset;
        label = file + " member " + a.options.at("--member");
    } else if (a.has("--offset")) {
        // The result can be ignored because main has already refused an --offset that does not
        // parse.
        ParseCount(a.options.at("--offset"), offset);
    }
    std::string error;
    auto bundle = virel::AssetBundle::Open(file, offset, &error);
    // A data file opened without a position fails as a bundle, so the message adds how to name a
    // member. The hint depends on the file name alone: "out/res" gets it, "out/res.bak" does not.
    if (!bundle && !a.has("--member") && !a.has("--offset") && fs::path(file).filename() == "res")
        error += "; a data file holds bundles as members: name one with --member NAME (quillan-publish --list " + file + ")";
    // Failure is thrown, not returned, so list and extract turn it into their one error line in
    // the same catch as other errors. The fallback text covers an Open that gave no reason.
    if (!bundle) throw std::runtime_error(error.empty() ? file + ": not a bundle" : error);
    return bundle;
}

// Prints the bundle's index without reading the assets' contents. The plain form is tab separated,
// name, type and size, and relies on Escaped to keep a tab or line feed in a name from breaking
// the columns.
int List(const Args& a) {
    if (a.positional.size() != 1) return Usage("list needs FILE");
    std::string label;
    try {
        auto bundle = OpenBundle(a, label);
        if (a.has("--json")) {
            // Names go in unescaped here, as the JSON writer does its own quoting; Escaped on top
            // would double each backslash.
            ordered_json assets = ordered_json::array();
            for (const auto& e : bundle->index().entries)
                assets.push_back({{"name", e.name}, {"type", virel::AssetTypeName(e.type)}, {"size", e.length}});
            PrintJson({{"bundle", label}, {"offset", bundle->offset()}, {"assets", assets}});
        } else {
            for (const auto& e : bundle->index().entries)
                std::cout << Escaped(e.name) << "\t" << virel::AssetTypeName(e.type) << "\t" << e.length << "\n";
        }
        bundle->Unload(true);
    } catch (const std::exception& e) {
        return Failure(e.what());
    }
    return 0;
}

// Streams one asset's stored bytes to `path` ("-": standard output), in
// pieces; a file is replaced whole (not flushed), so an extracted asset can
// be extracted again and a failed extract leaves the old file.
void ExtractTo(const virel::AssetBundle& bundle, const virel::BundleEntry& entry, const std::string& path) {
    std::string error;
    if (path == "-") {
        // Text still waiting in std::cout has to leave before the raw bytes, which go through the
        // C stream stdout.
        std::cout.flush();
        // The callback answers whether the whole piece was written, so a closed pipe or a full
        // disk shows up as a failed read with an empty error text.
        const bool ok = bundle.ReadPayloadInPieces(entry, [](const std::uint8_t* p, std::size_t n) {
            return std::fwrite(p, 1, n, stdout) == n;
        }, &error);
        // The flush is tested first so that it runs in either case: fwrite may only have filled a
        // buffer, and a write error can appear as late as here. An empty error means the output
        // failed, not the bundle.
        if (std::fflush(stdout) != 0 || !ok)
            throw std::runtime_error(error.empty() ? "cannot write to standard output" : error);
        return;
    }
    // The pieces go to an AtomicFile, and the target changes only at Commit. A throw in between
    // leaves this scope without reaching it.
    virel::AtomicFile out(path, virel::Durability::Fast);
    if (!bundle.ReadPayloadInPieces(entry, [&](const std::uint8_t* p, std::size_t n) {
            out.Write(p, n);
            return true;
        }, &error))
        throw std::runtime_error(error);
    out.Commit();
}

// Why an asset name cannot be a path below the extraction folder (empty
// when it can): absolute, or with an empty, "." or ".." component.
std::string OutsideDir(std::string_view name) {
    if (name.empty() || name.front() == '/') return "absolute or empty name";
    // The bound is <= so that a trailing slash is seen as an empty last component. For "a/b/" the
    // parts are "a" (start 0), "b" (start 2) and then "" at start 4, the name's size, which is
    // refused. For "a" the next start is 2, past the size of 1, and the loop ends.
    for (std::size_t start = 0; start <= name.size();) {
        // Without another slash find gives npos, and the minimum turns that into the end of the
        // name.
        std::size_t end = std::min(name.find('/', start), name.size());
        std::string_view part = name.substr(start, end - start);
        if (part.empty() || part == "." || part == "..") return "\"" + std::string(part) + "\" component";
        start = end + 1;
    }
    return {};
}

// Two forms share this function: one asset to a file or standard output, or with --all the whole
// bundle into a folder. The second argument is the asset name in the first form and the folder in
// the second, which is why the count is checked per form.
int Extract(const Args& a) {
    const bool all = a.has("--all");
    if (all ? a.positional.size() != 2 : a.positional.size() != 3)
        return Usage(all ? "extract --all needs FILE and DIR"
                         : "extract needs FILE ASSET OUT");
    // A single asset may go to standard output, where a JSON summary would mix with its bytes.
    if (!all && a.has("--json")) return Usage("--json applies to extract --all only");
    std::string label;
    try {
        auto bundle = OpenBundle(a, label);
        if (!all) {
            const virel::BundleEntry* entry = bundle->FindEntry(a.positional[1]);
            if (!entry) return Failure(a.positional[0] + ": no asset named '" + Escaped(a.positional[1]) + "'");
            ExtractTo(*bundle, *entry, a.positional[2]);
            // With the bytes on standard output the summary goes to the error stream.
            (a.positional[2] == "-" ? std::cerr : std::cout)
                << Escaped(entry->name) << " (" << virel::AssetTypeName(entry->type) << ", " << entry->length
                << " bytes) -> " << (a.positional[2] == "-" ? std::string("standard output") : a.positional[2]) << "\n";
            return 0;
        }
        // Every name is checked before anything is written.
        for (const auto& e : bundle->index().entries)
            if (std::string why = OutsideDir(e.name); !why.empty())
                return Failure(label + ": asset name '" + Escaped(e.name) + "' refused (" + why + "); nothing extracted");
        // From here on the names have passed OutsideDir. That matters for the join below, because
        // appending an absolute path with / replaces the folder instead of extending it.
        const fs::path dir = a.positional[1];
        ordered_json extracted = ordered_json::array();
        for (const auto& e : bundle->index().entries) {
            const fs::path target = dir / e.name;
            std::error_code ec;
            // Asset names contain slashes, so the folders in between are made as needed; one that
            // exists already is no error. With the error code form the message can name the
            // folder.
            fs::create_directories(target.parent_path(), ec);
            // The name check is all or nothing, but the writing is not: when a folder or file
            // fails here, the assets extracted before it stay on disk.
            if (ec) return Failure(target.parent_path().string() + ": cannot create the directory: " + ec.message());
            ExtractTo(*bundle, e, target.string());
            // Collected in both output modes, since the plain summary takes its count from this
            // list.
            extracted.push_back({{"name", e.name}, {"type", virel::AssetTypeName(e.type)}, {"size", e.length},
                                 {"path", target.string()}});
        }
        if (a.has("--json"))
            PrintJson({{"bundle", label}, {"extracted", extracted}});
        else
            std::cout << extracted.size() << " asset" << (extracted.size() == 1 ? "" : "s") << " -> " << dir.string() << "\n";
        bundle->Unload(true);
    } catch (const std::exception& e) {
        return Failure(e.what());
    }
    return 0;
}

// Shows the dependency edges of a build with the references behind them. BUNDLE is passed on to
// Dependencies as a filter, and NEEDED is applied here to what comes back.
int Deps(const Args& a) {
    if (a.positional.empty() || a.positional.size() > 3)
        return Usage("deps needs DIR and at most BUNDLE and NEEDED");
    try {
        BuiltContent content(a.positional[0]);
        // An empty name stands for all bundles.
        const std::string only = a.positional.size() > 1 ? a.positional[1] : "";
        auto edges = Dependencies(content, only);
        if (a.positional.size() == 3) {
            std::erase_if(edges, [&](const DependencyEdge& e) { return e.to != a.positional[2]; });
            // Asking for one particular dependency that does not exist is a failure with a
            // message. Without NEEDED, an empty result simply prints nothing, or an empty list in
            // JSON.
            if (edges.empty()) return Failure(only + " does not need " + a.positional[2] + " directly");
        }
        if (a.has("--json")) {
            ordered_json list = ordered_json::array();
            for (const auto& e : edges) {
                ordered_json because = ordered_json::array();
                for (const auto& b : e.because) because.push_back({{"asset", b.asset}, {"names", b.text}, {"target", b.target}});
                list.push_back({{"bundle", e.from}, {"needs", e.to}, {"because", because}});
            }
            PrintJson({{"dependencies", list}});
            return 0;
        }
        for (const auto& e : edges) {
            std::cout << e.from << " needs " << e.to << "\n";
            // The edge comes from the manifest and the reasons from the scenes and prefabs, so an
            // edge can be left with no reason to show.
            if (e.because.empty()) std::cout << "  (no scene or prefab of " << e.from << " names an asset of it now)\n";
            for (const auto& b : e.because) {
                std::cout << "  " << Escaped(b.asset) << " names \"" << Escaped(b.text) << "\"";
                // The target is added only when it differs from the text in the scene. A scene may
                // use the short form "Scene/Game.virel" for
                // Assets/HotUpdateResources/Scene/Game.virel; a full path would just be printed
                // twice.
                if (b.text != b.target) std::cout << " (" << Escaped(b.target) << ")";
                std::cout << "\n";
            }
        }
    } catch (const std::exception& e) {
        return Failure(e.what());
    }
    return 0;
}

int Size(const Args& a) {
    if (a.positional.size() != 1) return Usage("size needs DIR");
    try {
        BuiltContent content(a.positional[0]);
        auto sizes = Sizes(content);
        // The totals are summed before the output splits, so the JSON and the plain text report
        // the same numbers.
        std::uint64_t bytes = 0;
        std::size_t assets = 0;
        for (const auto& s : sizes) {
            bytes += s.bytes;
            assets += s.assets;
        }
        if (a.has("--json")) {
            ordered_json list = ordered_json::array();
            for (const auto& s : sizes)
                list.push_back({{"name", s.name}, {"size", s.bytes}, {"assets", s.assets},
                                {"largest", {{"name", s.largestAsset}, {"size", s.largestBytes}}}});
            PrintJson({{"bundles", list}, {"total", {{"size", bytes}, {"assets", assets}, {"bundles", sizes.size()}}}});
            return 0;
        }
        for (const auto& s : sizes) {
            std::cout << s.name << "\t" << s.bytes << " bytes\t" << s.assets << " asset" << (s.assets == 1 ? "" : "s");
            // A bundle without a largest asset ends its line after the asset count. The JSON keeps
            // the "largest" object in that case, with an empty name.
            if (!s.largestAsset.empty())
                std::cout << "\tlargest " << Escaped(s.largestAsset) << " (" << s.largestBytes << " bytes)";
            std::cout << "\n";
        }
        std::cout << "total\t" << bytes << " bytes\t" << assets << " assets in " << sizes.size() << " files\n";
    } catch (const std::exception& e) {
        return Failure(e.what());
    }
    return 0;
}

// Compares two folders through Diff and only formats the result. Differences are no failure: the
// exit status is 0 whether or not any were found.
int DiffCommand(const Args& a) {
    if (a.positional.size() != 2) return Usage("diff needs OLD and NEW");
    try {
        BuiltContent older(a.positional[0]), newer(a.positional[1]);
        ContentDiff d = Diff(older, newer);
        if (a.has("--json")) {
            // One formatter for bundles and assets: `asset` makes the key "path" instead of "name"
            // and adds the bundle that holds it. oldBundle appears only when it is set, and both
            // sizes are written for each change.
            auto list = [](const std::vector<Change>& changes, bool asset) {
                ordered_json out = ordered_json::array();
                for (const auto& c : changes) {
                    ordered_json j{{asset ? "path" : "name", c.name}};
                    if (asset) j["bundle"] = c.bundle;
                    if (!c.oldBundle.empty()) j["oldBundle"] = c.oldBundle;
                    j["oldSize"] = c.oldBytes;
                    j["newSize"] = c.newBytes;
                    out.push_back(std::move(j));
                }
                return out;
            };
            PrintJson({{"bundles", {{"added", list(d.bundlesAdded, false)},
                                    {"removed", list(d.bundlesRemoved, false)},
                                    {"changed", list(d.bundlesChanged, false)}}},
                       {"assets", {{"added", list(d.assetsAdded, true)},
                                   {"removed", list(d.assetsRemoved, true)},
                                   {"changed", list(d.assetsChanged, true)},
                                   {"moved", list(d.assetsMoved, true)}}},
                       {"download", {{"size", d.downloadBytes}, {"files", d.bundlesAdded.size() + d.bundlesChanged.size()}}}});
            return 0;
        }
        // The signs are those of the help text: + added, - removed, ~ changed, > moved. Bundles
        // come before assets, and a moved asset is listed with its two bundles but no sizes, which
        // only the JSON gives.
        for (const auto& c : d.bundlesAdded) std::cout << "+ bundle " << c.name << " (" << c.newBytes << " bytes)\n";
        for (const auto& c : d.bundlesRemoved) std::cout << "- bundle " << c.name << " (" << c.oldBytes << " bytes)\n";
        for (const auto& c : d.bundlesChanged)
            std::cout << "~ bundle " << c.name << " (" << c.oldBytes << " -> " << c.newBytes << " bytes)\n";
        for (const auto& c : d.assetsAdded)
            std::cout << "+ asset " << Escaped(c.name) << " in " << c.bundle << " (" << c.newBytes << " bytes)\n";
        for (const auto& c : d.assetsRemoved)
            std::cout << "- asset " << Escaped(c.name) << " from " << c.bundle << " (" << c.oldBytes << " bytes)\n";
        for (const auto& c : d.assetsChanged)
            std::cout << "~ asset " << Escaped(c.name) << " in " << c.bundle << " (" << c.oldBytes << " -> " << c.newBytes
                      << " bytes)\n";
        for (const auto& c : d.assetsMoved)
            std::cout << "> asset " << Escaped(c.name) << " moved from " << c.oldBundle << " to " << c.bundle << "\n";
        // Only added and changed bundles count as files to download; removed ones need no
        // transfer.
        const auto files = d.bundlesAdded.size() + d.bundlesChanged.size();
        std::cout << "download: " << d.downloadBytes << " bytes in " << files << " file" << (files == 1 ? "" : "s") << "\n";
    } catch (const std::exception& e) {
        return Failure(e.what());
    }
    return 0;
}

int VerifyCommand(const Args& a) {
    if (a.positional.size() != 1) return Usage("verify needs DIR");
    VerifyReport r;
    try {
        // The BuiltContent is a temporary that lives until Verify returns. The report keeps its
        // own strings and counts, so nothing in it refers to the folder object afterwards.
        r = Verify(BuiltContent(a.positional[0]));
    } catch (const std::exception& e) {
        return Failure(e.what());
    }
    if (a.has("--json")) {
        PrintJson({{"dir", a.positional[0]}, {"ok", r.problems.empty()}, {"problems", r.problems},
                   {"bundles", r.bundles}, {"assets", r.assets}, {"size", r.bytes}});
    } else {
        // The whole line is escaped, because a problem can quote an asset path from the manifest
        // and has to stay on one line.
        for (const auto& p : r.problems) std::cout << Escaped(p) << "\n";
        std::cout << a.positional[0] << ": " << (r.problems.empty() ? "ok" : std::to_string(r.problems.size()) + " problem" + (r.problems.size() == 1 ? "" : "s"))
                  << ", " << r.bundles << " bundles, " << r.assets << " assets, " << r.bytes << " bytes\n";
    }
    // The problems are the result and go to standard output, yet any problem makes the exit status
    // 1, so a script can test it without reading the text.
    return r.problems.empty() ? 0 : 1;
}

int Tags(const Args& a) {
    if (a.positional.size() != 1) return Usage("tags needs DIR");
    try {
        // The lines are returned by value and the loop keeps that vector alive, while the
        // temporary BuiltContent may already be gone when the first line is printed. This works
        // because the lines are strings of their own.
        for (const auto& line : VariantTagLines(BuiltContent(a.positional[0]).manifest())) std::cout << line << "\n";
    } catch (const std::exception& e) {
        return Failure(e.what());
    }
    return 0;
}

// One row of the dispatch table: the word the user types, the function whose result becomes the
// exit status, and the options it accepts.
struct Command {
    const char* name;
    int (*run)(const Args&);
    std::set<std::string> options;
};

// An option has to be listed here for each command that takes it and also in kValued or kFlags,
// which tell the parser its form. Missing here, it is refused as not applying; missing there, as
// unknown.
const Command kTable[] = {
    {"build", Build,
     {"--rules", "--refuse-cycles", "--max-merge", "--max-merge-bytes", "--warn-large-merges", "--no-cache", "--json"}},
    {"list", List, {"--offset", "--member", "--json"}},
    {"extract", Extract, {"--offset", "--member", "--all", "--json"}},
    {"deps", Deps, {"--json"}},
    {"size", Size, {"--json"}},
    {"diff", DiffCommand, {"--json"}},
    {"verify", VerifyCommand, {"--json"}},
    {"tags", Tags, {}},
};

// These take a value, either as the next argument or after an equals sign: --rules FILE or
// --rules=FILE.
const std::set<std::string> kValued = {"--rules", "--offset", "--member", "--max-merge", "--max-merge-bytes"};
// These are stored with an empty value, and only their presence counts.
const std::set<std::string> kFlags = {"--refuse-cycles", "--warn-large-merges", "--no-cache", "--json", "--all"};

}  // namespace

int main(int argc, char** argv) {
    Args a;
    bool help = false;
    // Set by "--"; whatever follows is positional even with a leading dash, so a file named "-x"
    // can be given.
    bool onlyPositional = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // A lone "-" is shorter than two characters and so counts as positional, which lets
        // extract take it as the name for standard output.
        if (onlyPositional || arg.size() < 2 || arg[0] != '-') {
            // The first positional word is the command wherever it stands, so options may come
            // before it: --json list FILE works.
            if (a.command.empty()) a.command = arg;
            else a.positional.push_back(arg);
            continue;
        }
        if (arg == "--") {
            onlyPositional = true;
            continue;
        }
        // Help is only noted here and printed after the loop, because the command it concerns may
        // come later, as in --help verify.
        if (arg == "-h" || arg == "--help") {
            help = true;
            continue;
        }
        // Answered at once, without looking at the remaining arguments. The dereference relies on
        // StandardOption giving a result for --version.
        if (arg == "--version") return *Quillan::Cli::StandardOption(arg, kProgram, kUsage);
        std::string value;
        bool inlineValue = false;
        // Only the first equals sign splits, so --rules=a=b gives the value "a=b". Arguments with
        // a single dash are not split.
        if (auto eq = arg.find('='); eq != std::string::npos && arg.rfind("--", 0) == 0) {
            value = arg.substr(eq + 1);
            arg = arg.substr(0, eq);
            inlineValue = true;
        }
        if (kValued.count(arg)) {
            if (!inlineValue) {
                if (i + 1 >= argc) return Usage(arg + " needs a value");
                // The next argument is taken whatever it looks like, so a value may begin with a
                // dash. The step of i keeps the loop from reading it again as an option.
                value = argv[++i];
            }
            // A second value would silently replace the first, so it is refused. A flag may be
            // repeated, as that changes nothing.
            if (a.has(arg)) return Usage(arg + " given twice");
            a.options[arg] = value;
        } else if (kFlags.count(arg) && !inlineValue) {
            a.options[arg] = "";
        } else {
            // A flag written with a value, such as --json=1, also ends here, and is named without
            // the part after the equals sign.
            return Usage("unknown option " + arg);
        }
    }
    const Command* command = nullptr;
    for (const auto& c : kTable)
        if (a.command == c.name) command = &c;
    // Help comes before the checks on missing commands and unsuitable options, so it is shown for
    // the bare program too; only a command name that is not in the table is refused.
    if (help) {
        if (!a.command.empty() && !command) return Usage("unknown command '" + a.command + "'");
        PrintHelp(a.command);
        return 0;
    }
    if (a.command.empty()) return Usage("no command given");
    if (!command) return Usage("unknown command '" + a.command + "' (build, list, extract, deps, size, diff, verify, tags)");
    // Options are checked after the loop since the command may follow them. For example, --all
    // with list is a usage error, not something quietly ignored.
    for (const auto& [option, value] : a.options)
        if (!command->options.count(option)) return Usage(option + " does not apply to " + command->name + "");
    if (a.has("--offset") && a.has("--member")) return Usage("--offset and --member name the bundle twice; give one");
    std::uint64_t offset = 0;
    // Parsed here only to refuse bad text as a usage error before the command runs; OpenBundle
    // parses the same text again for its value.
    if (a.has("--offset") && !ParseCount(a.options.at("--offset"), offset)) return Usage("--offset needs a byte count");
    return command->run(a);
}
