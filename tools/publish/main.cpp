// quillan-publish: packs content files into "res" and writes the version list "ver".

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "app/cli/CommandLine.h"
#include "update/BinaryIO.h"
#include "update/ContentTrust.h"
#include "update/RouteBuilder.h"
#include "update/RouteList.h"
#include "update/FileIO.h"
#include "update/SignedList.h"
#include "update/SigningKey.h"
#include "update/TagRules.h"
#include "update/VDisk.h"
#include "update/Versions.h"

namespace fs = std::filesystem;

namespace {

// Command-line front end that publishes a content folder in place, and can also list published
// files, plan an update or create a signing key. main gathers all options first; listing and key
// creation return straight from that loop. A publication then runs in a fixed order: check the
// input, load the key, choose the files, build the data file and version list, then the signature,
// the routes and the tags, since those describe what was just built. Plan compares published
// folders and writes nothing, so it runs either alone or after a publication. Exceptions from the
// library calls end as a one-line failure.
constexpr const char* kUsage =
    "usage: quillan-publish DIR --content-version N [--sign-key FILE [--expires-in DAYS]]\n"
    "                       [--compress-level L | --no-compress] [--patch-from OLD_DIR]...\n"
    "                       [--tags TAGS_FILE] [--tag TAG GLOB]... [FILE...]\n"
    "       quillan-publish --plan OLD_VERSION DIR --patch-from OLD_DIR...\n"
    "       quillan-publish --list FILE\n"
    "       quillan-publish --generate-key FILE\n"
    "\n"
    "Packs the named files of DIR (default: every regular file in DIR other\n"
    "than \"ver\" and \"res\", sorted by name) into DIR/res, one after another\n"
    "(file names only: a name with a directory part is refused)\n"
    "behind an index, and writes the version list DIR/ver: version N, a record\n"
    "for \"res\" itself, then one record (name, length, CRC-32) per file.\n"
    "A client updates from a content server that serves DIR as\n"
    "<base URL><platform>/ (for example http://127.0.0.1:7888/DLC/Android/).\n"
    "\n"
    "options:\n"
    "  --content-version N\n"
    "                the content version of this publication (a whole number, 0 or more);\n"
    "                the old spelling \"--version N\" still works, with a warning\n"
    "  --sign-key FILE\n"
    "                sign the publication with the Ed25519 private key in FILE:\n"
    "                writes DIR/ver.sig beside DIR/ver (the SHA-256 of \"ver\" and\n"
    "                of every listed file, signed); clients that trust the key\n"
    "                refuse content that does not match it. Without it an old\n"
    "                DIR/ver.sig is removed\n"
    "  --expires-in DAYS\n"
    "                with --sign-key: clients refuse the signed list after DAYS\n"
    "                days (a positive number; default: it does not expire)\n"
    "  --compress-level L\n"
    "                zstd level of the compressed forms and deltas (1 to 19,\n"
    "                default 9): beside each file that shrinks by a useful margin\n"
    "                its compressed form is written to DIR/routes/, listed in\n"
    "                DIR/ver.routes; clients that read it download the form\n"
    "  --no-compress write no compressed forms (deltas are still written)\n"
    "  --patch-from OLD_DIR\n"
    "                an earlier published folder (its \"ver\" and files or \"res\");\n"
    "                for each file that changed since it, a delta from its copy\n"
    "                there is written to DIR/routes/ (repeatable, one folder per\n"
    "                earlier version); a device holding that copy downloads the\n"
    "                delta. \"ver\", \"res\" and the files themselves are unchanged\n"
    "  --tags TAGS_FILE\n"
    "                content tags: lines \"TAG GLOB\" ('#' starts a comment); every\n"
    "                file whose name matches GLOB belongs to TAG. Written to\n"
    "                DIR/ver.tags (signed with --sign-key); untagged files are\n"
    "                required before the game starts, tagged ones only when the\n"
    "                client asks for the tag (quillan --tags). \"ver\" is unchanged\n"
    "  --tag TAG GLOB\n"
    "                one tag rule on the command line (repeatable, with or without\n"
    "                --tags). Without any rule an old DIR/ver.tags is removed\n"
    "  --plan OLD_VERSION\n"
    "                print what a device at OLD_VERSION (one of the --patch-from\n"
    "                folders) downloads to update to DIR as published: each file's\n"
    "                route and bytes, and the total against the plain files;\n"
    "                nothing is written. With a publication it is printed after it\n"
    "  --generate-key FILE\n"
    "                create a new signing key: the private key in FILE (mode\n"
    "                0600, never printed) and the public key in FILE.pub; prints\n"
    "                the public key text for the client's \"trust\" settings\n"
    "  --list FILE   print the records of a version list \"ver\" or of a data\n"
    "                file \"res\" (any other name is read as a data file): name,\n"
    "                length, CRC-32 text and, for a data file, the byte offset\n"
    "                of the body (give it to quillan-bundle --offset); a signed\n"
    "                list \"ver.sig\" is printed as its text, a route list\n"
    "                \"ver.routes\" as each file's routes and their sizes, a tag list\n"
    "                \"ver.tags\" as each tagged file and its tags\n"
    "  --strict      refuse to publish (exit 1, nothing written) when DIR has\n"
    "                sub-folders with files, which are never published; without\n"
    "                it they are left out with a warning\n"
    "  --version     print the program's version\n"
    "  -h, --help    show this text\n"
    "\n"
    "exit codes: 0 published (or listed), 1 failed (one line says why), 2 usage error\n";

constexpr const char* kProgram = "quillan-publish";

int UsageError(const std::string& message) { return Quillan::Cli::UsageError(kProgram, message); }
int Fail(const std::string& message) { return Quillan::Cli::Failure(kProgram, message); }

// A content version (or a level): a whole number from 0 up.
bool ParseVersion(const std::string& text, int& out) {
    // The upper bound makes the cast to int lossless. On failure out keeps its old value, so
    // callers have to look at the result.
    auto v = Quillan::Cli::ParseInteger(text, 0, INT32_MAX);
    if (v) out = static_cast<int>(*v);
    return v.has_value();
}

// Prints the records of "ver" (by name) or of a data file, one a line.
int List(const std::string& path) {
    // The file's name alone picks the format, not its content: a version list copied to another
    // name is read as a data file. Each branch returns, so the data file at the end is the
    // fallback.
    try {
        if (fs::path(path).filename() == pravel::SignedList::Filename) {
            std::cout << pravel::SignedList::Load(path).Text();
            return 0;
        }
        if (fs::path(path).filename() == pravel::RouteList::Filename) {
            pravel::RouteList routes = pravel::RouteList::Load(path);
            std::cout << "version " << routes.version << ", " << routes.files.size() << " file"
                      << (routes.files.size() == 1 ? "" : "s") << " with routes"
                      << (routes.isSigned() ? ", signed by key " + routes.keyId : std::string(", not signed")) << "\n";
            for (const auto& f : routes.files) {
                std::cout << f.name << "\tplain " << f.length;
                for (const auto& o : f.objects) {
                    // A delta is usable only on one exact base copy, so its base version and CRC
                    // are printed; a compressed form stands alone and needs just its size.
                    if (o.delta)
                        std::cout << "\tdelta from v" << o.baseVersion << " (" << o.baseCrc32 << ") " << o.length;
                    else
                        std::cout << "\tzstd " << o.length;
                }
                std::cout << "\n";
            }
            return 0;
        }
        if (fs::path(path).filename() == pravel::TagList::Filename) {
            pravel::TagList tags = pravel::TagList::Load(path);
            std::cout << "version " << tags.version << ", " << tags.files.size() << " tagged file"
                      << (tags.files.size() == 1 ? "" : "s")
                      << (tags.isSigned() ? ", signed by key " + tags.keyId : std::string(", not signed")) << "\n";
            for (const auto& f : tags.files) {
                std::cout << f.name;
                for (const auto& t : f.tags) std::cout << "\t" << t;
                std::cout << "\n";
            }
            return 0;
        }
        if (fs::path(path).filename() == pravel::Versions::Filename) {
            pravel::File file = pravel::File::OpenRead(path);
            pravel::BinaryReader reader(file);
            std::int32_t version = reader.ReadInt32();
            std::int32_t count = reader.ReadInt32();
            // The count comes from the file, so it is checked before the loop relies on it.
            // Dividing the bytes left by the smallest record size avoids an overflowing
            // multiplication: if a record took at least 20 bytes, 100 remaining bytes would admit
            // at most 5 records.
            if (count < 0 || count > reader.remaining() / pravel::VFile::kMinStoredSize)
                reader.Fail("record count " + std::to_string(count) + " does not fit in the file");
            std::cout << "version " << version << ", " << count << " record" << (count == 1 ? "" : "s") << "\n";
            for (std::int32_t i = 0; i < count; ++i) {
                pravel::VFile record;
                record.Deserialize(reader);
                // The "-" stands where a data file's listing has the body offset, so both listings
                // have four tab-separated columns.
                std::cout << record.name << "\t" << record.len << "\t" << record.hash << "\t-\n";
            }
            return 0;
        }
        pravel::VDisk disk;
        if (!disk.Load(path)) return Fail(path + ": no such file");
        std::cout << disk.files().size() << " record" << (disk.files().size() == 1 ? "" : "s") << "\n";
        for (const auto& record : disk.files())
            std::cout << record.name << "\t" << record.len << "\t" << record.hash << "\t" << record.offset << "\n";
        return 0;
    } catch (const std::exception& e) {
        return Fail(e.what());
    }
}

// Reads a day count that may have a fraction, such as "0.5". stod throws on text without a number
// and on values out of range, and the catch turns both into false; out is set only on success.
bool ParseDays(const std::string& text, double& out) {
    try {
        std::size_t used = 0;
        double v = std::stod(text, &used);
        // stod stops at the first character it can't use, so "3d" is caught by comparing the used
        // length. Writing !(v > 0) rejects NaN as well as zero and negatives. The cap of 36500
        // days keeps the later conversion to seconds small: at most 3153600000, which needs the
        // 64-bit type used there.
        if (used != text.size() || !(v > 0) || v > 365.0 * 100) return false;
        out = v;
        return true;
    } catch (...) {
        return false;
    }
}

// One line on the routes written.
std::string RouteSummary(const pravel::RouteList& routes) {
    // An empty result tells main to print no routes line at all.
    if (routes.listLength == 0) return {};
    int compressed = 0, deltas = 0;
    std::int64_t plain = 0, packed = 0;
    for (const auto& f : routes.files)
        for (const auto& o : f.objects) {
            // Deltas are counted but kept out of the byte comparison, which sets plain sizes
            // against compressed forms only. A 1000-byte file with a 400-byte compressed form and
            // two deltas adds 1000 to plain, 400 to packed and 2 to deltas.
            if (o.delta) {
                ++deltas;
                continue;
            }
            ++compressed;
            plain += f.length;
            packed += o.length;
        }
    return "routes: " + std::to_string(compressed) + " compressed form" + (compressed == 1 ? "" : "s") + " (" +
           std::to_string(plain) + " bytes as " + std::to_string(packed) + "), " + std::to_string(deltas) + " delta" +
           (deltas == 1 ? "" : "s") + ", listed in " + pravel::RouteList::Filename;
}

// One line on the tags written: each tag's files, and the required rest.
std::string TagSummary(const pravel::TagList& tags, std::size_t published) {
    std::string text = "tags:";
    for (const auto& tag : tags.Tags()) {
        int count = 0;
        // A file with two tags counts under both, so the per-tag numbers can add up to more than
        // the number of tagged files.
        for (const auto& f : tags.files) count += f.tags.count(tag) ? 1 : 0;
        text += " " + tag + " (" + std::to_string(count) + " file" + (count == 1 ? "" : "s") + ")";
    }
    // Each tagged file is subtracted once, whatever its number of tags: 10 published and 3 tagged
    // leave 7 required. The subtraction is unsigned, so published must count at least the files in
    // the tag list.
    std::size_t required = published - tags.files.size();
    return text + "; " + std::to_string(required) + " untagged file" + (required == 1 ? "" : "s") +
           " required, listed in " + pravel::TagList::Filename;
}

// What a device at `deviceVersion` downloads from the published `dir`.
int Plan(const std::string& dir, std::int32_t deviceVersion, const std::vector<std::string>& earlier) {
    try {
        // The device's content is known only through an earlier folder of the same version. Every
        // folder is read, and if two hold that version the later one on the command line is used.
        std::optional<pravel::PublishedList> device;
        for (const auto& old : earlier) {
            pravel::PublishedList list = pravel::PublishedList::Read(old);
            if (list.version == deviceVersion) device = std::move(list);
        }
        if (!device)
            return Fail("no --patch-from folder holds version " + std::to_string(deviceVersion) +
                        " (the device's content is needed to know what it holds)");
        pravel::PublishedList current = pravel::PublishedList::Read(dir);
        std::optional<pravel::RouteList> routes;
        const fs::path sidecar = fs::path(dir) / pravel::RouteList::Filename;
        if (pravel::IsFile(sidecar)) routes = pravel::RouteList::Load(sidecar);
        // Routes that belong to another version say nothing about the current files, so they are
        // dropped and the plan is made as if there were no route list.
        if (routes && routes->version != current.version) routes.reset();
        // A null route list is passed when none applies; the pointer only borrows from the local
        // optional.
        auto plan = pravel::PlanUpdate(current.records, routes ? &*routes : nullptr, device->records);
        std::int64_t bytes = 0, plain = 0;
        std::cout << "update from version " << deviceVersion << " to " << current.version << ": " << plan.size()
                  << " file" << (plan.size() == 1 ? "" : "s") << "\n";
        for (const auto& f : plan) {
            std::cout << f.name << "\t" << f.route << "\t" << f.bytes << " bytes (plain " << f.plainBytes << ")\n";
            bytes += f.bytes;
            plain += f.plainBytes;
        }
        std::cout << "total " << bytes << " bytes of " << plain << " plain";
        // With nothing to download plain is 0 and a share would divide by zero, so it is left out.
        // For 250 of 1000 bytes the line ends in "(25.00 %)".
        if (plain > 0) {
            char share[32];
            std::snprintf(share, sizeof share, "%.2f", 100.0 * static_cast<double>(bytes) / static_cast<double>(plain));
            std::cout << " (" << share << " %)";
        }
        std::cout << ", besides \"ver\" and its sidecars\n";
        return 0;
    } catch (const std::exception& e) {
        return Fail(e.what());
    }
}

int GenerateKey(const std::string& path) {
    try {
        // Both names are checked before a key is generated, so an existing half of a pair stops
        // the run with neither file touched.
        if (fs::exists(path)) return Fail(path + " already exists, not replaced");
        if (fs::exists(path + ".pub")) return Fail(path + ".pub already exists, not replaced");
        pravel::SigningKey key = pravel::SigningKey::Generate();
        key.WritePrivateFile(path);
        // If the public half can't be written, the private file just created is removed again.
        // Left behind, it would be a key without its public file, and a retry with the same name
        // would be refused by the check above. The rethrow hands the error to the outer catch,
        // which reports it.
        try {
            key.WritePublicFile(path + ".pub");
        } catch (...) {
            fs::remove(path);
            throw;
        }
        std::cout << "private key: " << path << " (mode 0600; keep it secret, never ship it)\n"
                  << "public key:  " << path << ".pub\n"
                  << "key id:      " << key.Id() << "\n"
                  << "client settings: \"trust\": {\"public-key\": \"" << key.PublicText() << "\"}\n";
        return 0;
    } catch (const std::exception& e) {
        return Fail(e.what());
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::string dir;
    bool haveVersion = false;
    int version = 0;
    std::vector<std::string> files;
    std::string signKey;
    double expiresInDays = 0;
    // Filled in two stages: the compression settings while options are parsed, the earlier folders
    // and the key just before the routes are built.
    pravel::RouteOptions routeOptions;
    std::vector<std::string> patchFrom;
    std::optional<std::int32_t> planVersion;
    bool strict = false;
    std::vector<pravel::TagRule> tagRules;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // "--version N" was the content version before "--version" alone
        // printed the program's version: a number after it keeps the old meaning.
        bool oldSpelling = arg == "--version" && i + 1 < argc && !Quillan::Cli::IsOption(argv[i + 1]);
        // With "--version 5" the standard handling has to be skipped, or it would print the
        // program's version and leave. "--version" at the end, or followed by another option,
        // still goes through it.
        if (!oldSpelling)
            if (auto code = Quillan::Cli::StandardOption(arg, kProgram, kUsage)) return *code;
        // Listing and key creation act as soon as they are met: later arguments are not looked at,
        // and no content directory is needed.
        if (arg == "--list") {
            if (i + 1 >= argc) return UsageError("--list needs a file");
            return List(argv[i + 1]);
        } else if (arg == "--generate-key") {
            if (i + 1 >= argc) return UsageError("--generate-key needs a file");
            return GenerateKey(argv[i + 1]);
        } else if (arg == "--compress-level") {
            int level = 0;
            // ParseVersion accepts 0 and large numbers, so the range of the level is checked on
            // top. The value is stored only after all tests passed.
            if (i + 1 >= argc || !ParseVersion(argv[i + 1], level) || level < 1 || level > 19)
                return UsageError("--compress-level needs a level from 1 to 19");
            routeOptions.level = level;
            ++i;
        } else if (arg == "--tags") {
            if (i + 1 >= argc) return UsageError("--tags needs a tags file (lines \"TAG GLOB\")");
            std::string file = argv[++i];
            try {
                if (!pravel::IsFile(file)) return Fail("--tags " + file + ": no such file");
                auto rules = pravel::ParseTagRules(pravel::ReadWholeFile(file), file);
                // Rules are appended, so several --tags files and --tag options add up in
                // command-line order.
                tagRules.insert(tagRules.end(), rules.begin(), rules.end());
            } catch (const std::exception& e) {
                return Fail(e.what());
            }
        } else if (arg == "--tag") {
            // Two values must follow, so the test looks two places ahead, and i moves on by 2 at
            // the end of the branch.
            if (i + 2 >= argc) return UsageError("--tag needs a tag and a file pattern (--tag TAG GLOB)");
            pravel::TagRule rule{argv[i + 1], argv[i + 2], "--tag"};
            // CheckTagRule answers with the reason for a refusal, or empty text if there is none.
            // Checking here makes a bad rule a usage error before the directory is touched.
            if (std::string why = pravel::CheckTagRule(rule); !why.empty()) return UsageError("--tag: " + why);
            tagRules.push_back(std::move(rule));
            i += 2;
        } else if (arg == "--strict") {
            strict = true;
        } else if (arg == "--no-compress") {
            routeOptions.compress = false;
        } else if (arg == "--patch-from") {
            if (i + 1 >= argc) return UsageError("--patch-from needs an earlier published folder");
            patchFrom.push_back(argv[++i]);
        } else if (arg == "--plan") {
            int v = 0;
            if (i + 1 >= argc || !ParseVersion(argv[i + 1], v)) return UsageError("--plan needs a content version");
            // Held in an optional because 0 is a valid version and has to differ from "no plan
            // asked for".
            planVersion = v;
            ++i;
        } else if (arg == "--sign-key") {
            if (i + 1 >= argc) return UsageError("--sign-key needs a private key file");
            signKey = argv[++i];
        } else if (arg == "--expires-in") {
            if (i + 1 >= argc || !ParseDays(argv[i + 1], expiresInDays))
                return UsageError("--expires-in needs a positive number of days");
            ++i;
        } else if (oldSpelling || arg == "--content-version" || arg.rfind("--content-version=", 0) == 0 ||
                   arg.rfind("--version=", 0) == 0) {
            std::string value;
            // Splits "--content-version=7" into the name "--content-version" and the value "7".
            // Without "=" find gives npos, so substr keeps the whole argument as the name and the
            // value is taken from the next argument.
            std::string name = arg.substr(0, arg.find('='));
            if (arg.find('=') == std::string::npos) {
                if (i + 1 >= argc) return UsageError(name + " needs a number");
                value = argv[++i];
            } else {
                value = arg.substr(arg.find('=') + 1);
            }
            if (name == "--version")
                Quillan::Cli::Warning(kProgram, "--version N is the old spelling of --content-version N");
            // If the option is repeated, the last number wins.
            if (!ParseVersion(value, version)) return UsageError(name + " needs a whole number from 0 to 2147483647, not " + value);
            haveVersion = true;
        } else if (Quillan::Cli::IsOption(arg)) {
            return UsageError("unknown option " + arg);
        } else if (dir.empty()) {
            // The first bare argument is the directory and the ones after it are file names, so
            // "out a.bin b.bin" publishes two files from out. Options may stand between them.
            dir = arg;
        } else {
            files.push_back(arg);
        }
    }
    if (dir.empty()) return UsageError("no content directory given");
    for (const auto& old : patchFrom) {
        if (!fs::is_directory(old)) return Fail("--patch-from " + old + " is not a directory");
        std::error_code ec;
        // equivalent compares the real folders, so "out" and "./out" are recognised as one. The
        // error code keeps it from throwing when dir does not exist; it then answers false, and
        // the directory check further down reports that case.
        if (fs::equivalent(old, dir, ec)) return UsageError("--patch-from " + old + " is the folder being published");
    }
    // A plan without a new version describes the folder as it already stands, so this has to come
    // before the version is demanded. With a version given, the plan waits until the publication
    // is done.
    if (planVersion && !haveVersion) {
        if (!files.empty()) return UsageError("--plan without --content-version takes no files");
        if (!fs::is_directory(dir)) return Fail(dir + " is not a directory");
        return Plan(dir, *planVersion, patchFrom);
    }
    if (!haveVersion) return UsageError("--content-version N is required");
    if (!fs::is_directory(dir)) return Fail(dir + " is not a directory");
    if (expiresInDays > 0 && signKey.empty()) return UsageError("--expires-in needs --sign-key");
    // The key is read before anything is written, so a bad key leaves the
    // directory as it was.
    std::optional<pravel::SigningKey> key;
    if (!signKey.empty()) {
        try {
            key = pravel::SigningKey::LoadPrivateFile(signKey);
        } catch (const std::exception& e) {
            return Fail(e.what());
        }
    }
    // Only when no files were named is the directory scanned. The sub-folder check belongs to that
    // scan, so --strict has no effect on an explicit file list.
    if (files.empty()) {
        std::vector<std::string> leftOut;
        for (const auto& entry : fs::directory_iterator(dir)) {
            // On an error is_empty answers false instead of throwing, so a folder that can't be
            // examined is reported as left out and not passed over in silence.
            std::error_code ec;
            // "routes/" holds this tool's own compressed forms and deltas.
            if (entry.is_directory() && !fs::is_empty(entry.path(), ec) &&
                !pravel::Versions::IsReservedName(entry.path().filename().string()))
                leftOut.push_back(entry.path().filename().string());
            if (!entry.is_regular_file()) continue;
            std::string name = entry.path().filename().string();
            // Reserved names are skipped, so the tool does not pack its own output from an earlier
            // run into the new data file.
            if (pravel::Versions::IsReservedName(name)) continue;
            files.push_back(name);
        }
        // Directory iteration has no defined order; sorting makes the packing order depend on the
        // names alone.
        std::sort(files.begin(), files.end());
        if (!leftOut.empty()) {
            std::sort(leftOut.begin(), leftOut.end());
            std::string names;
            for (const auto& n : leftOut) names += (names.empty() ? "" : ", ") + n + "/";
            std::string text = "sub-folders are not published: " + names +
                               " (the client reads files by name from the folder itself; move their files up into " +
                               dir + ")";
            // This returns before BuildVersions runs, which is what makes "nothing was written"
            // true. Without --strict the same text is only a warning and the run goes on.
            if (strict) return Fail(text + "; nothing was written");
            Quillan::Cli::Warning(kProgram, text);
        }
        // An empty folder is allowed, so this is a warning and the publication continues with no
        // records.
        if (files.empty()) Quillan::Cli::Warning(kProgram, dir + " holds no files to publish; \"res\" will be empty");
    }
    // The client looks records up by file name alone, so a name with a
    // directory part would be downloaded again on every start.
    for (const auto& name : files)
        if (pravel::CheckRecordName(name).empty() && name.find('/') != std::string::npos)
            return Fail("cannot publish \"" + name +
                        "\": names with a directory part are not supported; put the file directly in " + dir);
    const fs::path sidecar = fs::path(dir) / pravel::SignedList::Filename;
    std::string routeSummary, tagSummary;
    // The catch reports the failure and stops; it does not undo steps that were finished before
    // the exception.
    try {
        // Published in place over a served folder: every object is replaced by
        // a rename ("res" first, then "ver", then its sidecar), so a client never
        // finds one missing; a list and sidecar of two publications, met
        // between the renames, are refused and asked for again.
        pravel::Versions::BuildVersions(dir, files, version);
        // Signing follows BuildVersions because the signature covers the version list and the
        // files it names, which must be in their final state by then.
        if (key) {
            // Zero stands for a list that does not expire. Otherwise the days are turned into
            // seconds and added to the current time: 0.5 days adds 43200.
            std::int64_t expires = 0;
            if (expiresInDays > 0)
                expires = pravel::ContentTrust::Now() + static_cast<std::int64_t>(expiresInDays * 86400);
            pravel::SignedList::Create(dir, *key, expires).Save(sidecar);
        } else {
            // A sidecar of an earlier list must never stay beside the new one.
            pravel::RemoveFile(sidecar);
        }
        for (const auto& old : patchFrom) routeOptions.patchFrom.push_back(old);
        // A borrowed pointer to the key held by main, which outlives the call; null when no
        // --sign-key was given.
        routeOptions.key = key ? &*key : nullptr;
        // Called even with --no-compress and no earlier folders: the options decide what gets
        // built, and an empty result leaves the summary blank.
        pravel::RouteList routes = pravel::BuildRoutes(dir, routeOptions);
        routeSummary = RouteSummary(routes);
        const fs::path tagsPath = fs::path(dir) / pravel::TagList::Filename;
        // Without rules an old tag list is removed, because it would otherwise stay beside a
        // version it was not made for.
        if (tagRules.empty()) {
            pravel::RemoveFile(tagsPath);
        } else {
            // Holds pointers to rules, not copies, so tagRules must stay unchanged until the
            // warnings below have been printed.
            std::vector<const pravel::TagRule*> unmatched;
            pravel::TagList tags = pravel::BuildTagList(dir, tagRules, key ? &*key : nullptr, &unmatched);
            // A pattern that matches nothing, for example a misspelt one, does not stop the
            // publication, so the warning is the only sign of it.
            for (const auto* rule : unmatched)
                Quillan::Cli::Warning(kProgram, rule->where + ": tag " + rule->tag + " pattern \"" + rule->glob +
                                                    "\" matches no published file");
            tags.Save(tagsPath);
            // files.size() is the full number of published names, from which TagSummary works out
            // the untagged rest.
            tagSummary = TagSummary(tags, files.size());
        }
    } catch (const std::exception& e) {
        return Fail(e.what());
    }
    // The size is taken from the finished file on disk, so it includes the index as well as the
    // packed bodies.
    std::int64_t total = pravel::FileLength(fs::path(dir) / "res");
    std::cout << "published " << files.size() << " file" << (files.size() == 1 ? "" : "s") << " as version "
              << version << ": " << (fs::path(dir) / "res").string() << " (" << total << " bytes), "
              << (fs::path(dir) / "ver").string();
    if (key) std::cout << ", " << sidecar.string() << " (key " << key->Id() << ")";
    std::cout << "\n";
    if (!routeSummary.empty()) std::cout << routeSummary << "\n";
    if (!tagSummary.empty()) std::cout << tagSummary << "\n";
    // Runs last because it reads the version list and routes just written. Its result becomes the
    // exit code, so a failed plan gives 1 although the publication is already in place.
    if (planVersion) return Plan(dir, *planVersion, patchFrom);
    return 0;
}
