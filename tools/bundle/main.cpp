// quillan-bundle: builds the bundles and the manifest of a content source
// tree, and lists or extracts the assets of a bundle (also one stored inside
// the data file "res", at its offset).

#include <cstdint>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "app/cli/CommandLine.h"
#include "engine/bundle/AssetBundle.h"
#include "tools/bundle/BundleBuilder.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kUsage =
    "usage: quillan-bundle build SRC OUT [--rules FILE]\n"
    "       quillan-bundle list FILE [--offset N]\n"
    "       quillan-bundle extract FILE ASSET OUT [--offset N]\n"
    "\n"
    "build    packs the content tree SRC into bundles in OUT, ready for\n"
    "         quillan-publish: one bundle per top folder of\n"
    "         SRC/Assets/HotUpdateResources (or of SRC), named in lower case\n"
    "         with \".virel3d\", and manifest.virel3d holding \"Manifest.asset\"\n"
    "         (which asset is in which bundle, which bundle needs which).\n"
    "         Asset paths are paths below SRC, e.g.\n"
    "         Assets/HotUpdateResources/Scene/Game.virel. The same input gives\n"
    "         byte-for-byte the same bundles.\n"
    "list     prints each asset of a bundle: name, type, size in bytes.\n"
    "extract  writes the stored bytes of one asset to OUT.\n"
    "\n"
    "options:\n"
    "  --rules FILE  build description, one rule a line (# comments):\n"
    "                  bundle NAME PATH...   files at or below PATH go into NAME\n"
    "                  exclude PATH...       leave files out\n"
    "                  type EXT TYPE         store *EXT as text, bytes, scene,\n"
    "                                        prefab, texture, audio or object\n"
    "                  variant BASE.VARIANT  an active variant of the manifest\n"
    "  --offset N    the bundle starts N bytes into FILE (a member of \"res\":\n"
    "                see quillan-publish --list)\n"
    "  --version     print the program's version\n"
    "  -h, --help    show this text\n"
    "\n"
    "exit codes: 0 done, 1 failed (one line says why), 2 usage error\n"
    "\n"
    "Scene (.virel, .scene) and prefab (.prefab) files are JSON; a string in\n"
    "them naming another asset makes their bundle depend on that asset's.\n";

constexpr const char* kProgram = "quillan-bundle";

// Usage errors by default; failures pass Quillan::Cli::kExitFailure.
int Fail(const std::string& message, int code = Quillan::Cli::kExitUsage) {
    if (code == Quillan::Cli::kExitUsage) return Quillan::Cli::UsageError(kProgram, message);
    return Quillan::Cli::Failure(kProgram, message);
}

bool ParseOffset(const std::string& text, std::uint64_t& out) {
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return false;
    try {
        out = std::stoull(text);
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args;
    std::string rules;
    std::uint64_t offset = 0;
    pravel::tools::BuildOptions options;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (auto code = Quillan::Cli::StandardOption(a, kProgram, kUsage)) {
            return *code;
        } else if (a == "--refuse-cycles") {
            options.refuseCycles = true;
        } else if (a == "--rules") {
            if (i + 1 >= argc) return Fail("--rules needs a file");
            rules = argv[++i];
        } else if (a == "--offset") {
            if (i + 1 >= argc || !ParseOffset(argv[i + 1], offset)) return Fail("--offset needs a byte count");
            ++i;
        } else if (Quillan::Cli::IsOption(a)) {
            return Fail("unknown option " + a);
        } else {
            args.push_back(a);
        }
    }
    if (args.empty()) return Fail("no command given");
    const std::string command = args[0];
    if (command == "build") {
        if (args.size() != 3) return Fail("build needs SRC and OUT");
        try {
            pravel::tools::BuildRules r;
            if (!rules.empty()) r = pravel::tools::ReadRules(rules);
            auto result = pravel::tools::BuildBundles(args[1], args[2], r, options);
            for (const auto& w : result.warnings) Quillan::Cli::Warning(kProgram, w);
            for (const auto& n : result.notes) std::cerr << kProgram << ": note: " << n << "\n";
            for (const auto& b : result.bundles) {
                std::cout << b.name << ": " << b.assets.size() << " asset" << (b.assets.size() == 1 ? "" : "s") << ", "
                          << b.size << " bytes";
                if (!b.deps.empty()) {
                    std::cout << ", needs";
                    for (const auto& d : b.deps) std::cout << " " << d;
                }
                std::cout << "\n";
            }
            std::cout << "manifest.virel3d: " << result.manifest.assets.size() << " assets in "
                      << result.manifest.bundles.size() << " bundles\n";
        } catch (const std::exception& e) {
            return Fail(e.what(), 1);
        }
        return 0;
    }
    if (command == "list" || command == "extract") {
        const std::size_t want = command == "list" ? 2 : 4;
        if (args.size() != want)
            return Fail(command == "list" ? "list needs FILE" : "extract needs FILE ASSET OUT");
        std::string error;
        auto bundle = virel::AssetBundle::Open(args[1], offset, &error);
        if (!bundle) return Fail(error.empty() ? args[1] + ": not a bundle" : error, 1);
        if (command == "list") {
            for (const auto& e : bundle->index().entries)
                std::cout << e.name << "\t" << virel::AssetTypeName(e.type) << "\t" << e.length << "\n";
            return 0;
        }
        const virel::BundleEntry* entry = bundle->FindEntry(args[2]);
        if (!entry) return Fail(args[1] + ": no asset named '" + args[2] + "'", 1);
        auto bytes = bundle->ReadPayload(*entry, &error);
        if (bytes.empty() && entry->length != 0) return Fail(error, 1);
        std::ofstream out(args[3], std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        out.close();
        if (!out) return Fail(args[3] + ": cannot be written", 1);
        std::cout << entry->name << " (" << virel::AssetTypeName(entry->type) << ", " << bytes.size()
                  << " bytes) -> " << args[3] << "\n";
        return 0;
    }
    return Fail("unknown command '" + command + "' (build, list or extract)");
}
