// quillan-crypt: the publishing side of the script assembly cipher.
//
//   quillan-crypt encrypt --key-file F IN OUT
//   quillan-crypt decrypt --key-file F IN OUT
//   quillan-crypt read    --key-file F IN --offset N --count N
//
// The key is read from a file so that it never shows in a process list.

#include <charconv>
#include <cstdio>
#include <exception>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/cli/CommandLine.h"
#include "crypto/CryptoHelper.h"
#include "crypto/KeySettings.h"
#include "crypto/QStream.h"
#include "engine/io/AtomicFile.h"

namespace {

using Quillan::Core::ByteArray;
using Quillan::Core::CryptoHelper;
using Quillan::Core::KeySettings;

// Turns the command line into one of two jobs: a whole-file transform that writes a new file, or a
// ranged read that prints hexadecimal. main lets Parse collect the raw option texts, checks the
// command and the key option, then hands the Args to Transform or Read, which check their own
// operands. Both dereference keyFile without looking, so that check in main has to come first.
// Errors travel as exceptions: UsageError for a wrong command line, other standard exceptions for
// failed work, and main maps the two kinds to different exit codes.
constexpr const char* kProgram = "quillan-crypt";

constexpr char kHelp[] =
    "usage: quillan-crypt COMMAND --key-file F ...\n"
    "\n"
    "Encrypts and checks script assemblies with AES-ECB and PKCS#7 padding. The key\n"
    "is the text of the key file (one trailing line break is ignored); its UTF-8\n"
    "bytes must be 16, 24 or 32 long for AES-128, -192 or -256.\n"
    "\n"
    "commands:\n"
    "  encrypt --key-file F IN OUT   encrypt the file IN into OUT\n"
    "  decrypt --key-file F IN OUT   decrypt the file IN into OUT\n"
    "  read --key-file F IN --offset N --count N\n"
    "                                read COUNT plaintext bytes at OFFSET of the\n"
    "                                encrypted file IN the way the client's assembly\n"
    "                                reader does, and print them as lower-case\n"
    "                                hexadecimal, two digits per byte and nothing else.\n"
    "                                A key shorter than 16 characters is replaced by\n"
    "                                the stream's default key, as in the client.\n"
    "\n"
    "OUT is written through a temporary file and renamed into place, so a failed\n"
    "run leaves an existing OUT as it was.\n"
    "\n"
    "options: --version prints the program's version, -h, --help this text.\n"
    "\n"
    "exit codes: 0 done, 1 failed (file, key or cipher; one line says why),\n"
    "2 usage error.\n";

// Derives from runtime_error, so it is also a std::exception; main has to catch it before the
// general handler, or usage mistakes would be reported as failed work.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The options are optional strings so that an absent option differs from one given an empty value.
// Their texts stay unparsed here; Read turns offset and count into numbers later.
struct Args {
    std::string command;
    std::optional<std::string> keyFile;
    std::optional<std::string> offset;
    std::optional<std::string> count;
    std::vector<std::string> files;
    std::optional<int> standard;  // --help or --version answered
};

// The first argument that is no option becomes the command and later ones become files, so options
// may stand before, between or after them. Operand counts are left to Transform and Read, since
// they differ by command.
Args Parse(int argc, char** argv) {
    Args args;
    for (int i = 1; i < argc; ++i) {
        std::string_view a = argv[i];
        // Takes the next argument whatever it looks like and advances i past it, so "--offset -5"
        // stores "-5" and Number rejects it later. A filled slot means the option was repeated,
        // which is refused rather than letting the last one win.
        auto value = [&](std::optional<std::string>& slot) {
            if (i + 1 >= argc) throw UsageError(std::string(a) + " needs a value");
            if (slot) throw UsageError(std::string(a) + " given twice");
            slot = argv[++i];
        };
        // Returning at once means that arguments after --help or --version are not looked at,
        // while an error before them has already been thrown.
        if (auto code = Quillan::Cli::StandardOption(a, kProgram, kHelp)) {
            args.standard = code;
            return args;
        } else if (a == "--key-file") value(args.keyFile);
        else if (a == "--offset") value(args.offset);
        else if (a == "--count") value(args.count);
        else if (Quillan::Cli::IsOption(a)) throw UsageError("unknown option " + std::string(a));
        else if (args.command.empty()) args.command = a;
        else args.files.emplace_back(a);
    }
    return args;
}

// from_chars skips no blanks and takes no plus sign, and the end pointer must reach the end of the
// text, so "", " 5", "+5" and "12x" all fail. With max 2147483647, "2147483648" parses but is
// refused by the range test.
std::int64_t Number(const std::string& text, const char* what, std::int64_t max) {
    std::int64_t v = -1;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size() || v < 0 || v > max)
        throw UsageError(std::string(what) + " must be a whole number from 0 to " + std::to_string(max) +
                         ", not \"" + text + "\"");
    return v;
}

ByteArray ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open " + path);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration. The file is copied byte for byte, and an empty file gives an empty array.
    ByteArray bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) throw std::runtime_error("cannot read " + path);
    return bytes;
}

int Transform(const Args& args, bool encrypt) {
    if (args.files.size() != 2) throw UsageError(args.command + " takes IN and OUT");
    // The key and the whole input are in memory before anything is written, so a bad key or an
    // unreadable IN leaves OUT untouched, and IN and OUT may name the same file.
    std::string key = KeySettings::ReadKeyFile(*args.keyFile);
    ByteArray input = ReadFile(args.files[0]);
    ByteArray output;
    try {
        output = encrypt ? CryptoHelper::AesEncrypt(input, key) : CryptoHelper::AesDecrypt(input, key);
    } catch (const std::exception& e) {
        // Cipher errors know nothing of files, so the direction and the input's name are put in
        // front before main prints the message.
        throw std::runtime_error(std::string(encrypt ? "encrypting " : "decrypting ") + args.files[0] +
                                 ": " + e.what());
    }
    // An encrypted assembly is content about to be published: durable.
    virel::WriteFileAtomically(
        args.files[1], std::string_view(reinterpret_cast<const char*>(output.data()), output.size()),
        virel::Durability::Durable);
    return 0;
}

int Read(const Args& args) {
    if (args.files.size() != 1) throw UsageError("read takes one IN file");
    if (!args.offset || !args.count) throw UsageError("read needs --offset and --count");
    // Both numbers are checked before a file is opened, so a bad number is a usage error even when
    // the key file or IN is missing too. The upper limit is the largest 32-bit int, which keeps
    // the cast of count below from changing the value.
    std::int64_t offset = Number(*args.offset, "--offset", 2147483647);
    int count = static_cast<int>(Number(*args.count, "--count", 2147483647));
    std::string key = KeySettings::ReadKeyFile(*args.keyFile);
    // The test counts characters through TextLength rather than key.size(), which counts bytes.
    // The notice goes to standard error because standard output must hold the hexadecimal digits
    // alone.
    if (CryptoHelper::TextLength(key) < 16)
        std::cerr << "quillan-crypt: the key is shorter than 16 characters; the stream's default key is used\n";
    auto bytes = std::make_shared<ByteArray>(ReadFile(args.files[0]));
    Quillan::Core::QStream stream(bytes, key);
    // The buffer is sized for the full request, while n says how much of it the stream filled;
    // only those n bytes are printed below.
    ByteArray out(static_cast<size_t>(count));
    int n = 0;
    try {
        stream.Seek(offset, Quillan::Core::SeekOrigin::Begin);
        n = stream.Read(out, 0, count);
    } catch (const std::exception& e) {
        throw std::runtime_error("reading " + std::to_string(count) + " bytes at " + std::to_string(offset) +
                                 " of " + args.files[0] + ": " + e.what());
    }
    static constexpr char digits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(static_cast<size_t>(n) * 2);
    for (int i = 0; i < n; ++i) {
        // The high half comes first: byte 175 gives 175 >> 4 = 10 and 175 & 15 = 15, printed as
        // "af".
        hex += digits[out[static_cast<size_t>(i)] >> 4];
        hex += digits[out[static_cast<size_t>(i)] & 15];
    }
    std::fwrite(hex.data(), 1, hex.size(), stdout);
    // Buffered output may fail only when it is flushed, so the flush happens here, where its
    // result can still set the exit code.
    return std::fflush(stdout) == 0 ? 0 : Quillan::Cli::kExitFailure;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        Args args = Parse(argc, argv);
        if (args.standard) return *args.standard;
        // Tested on argc, not on an empty command, so a bare call shows the full help while
        // options without a command get the shorter "unknown command" line.
        if (argc == 1) {
            std::cerr << kHelp;
            return Quillan::Cli::kExitUsage;
        }
        if (args.command != "encrypt" && args.command != "decrypt" && args.command != "read")
            throw UsageError("unknown command \"" + args.command + "\"");
        if (!args.keyFile) throw UsageError(args.command + " needs --key-file F");
        if (args.command == "read") return Read(args);
        // Transform never looks at these two, so they are refused here instead of being silently
        // ignored.
        if (args.offset || args.count) throw UsageError("--offset and --count belong to read");
        return Transform(args, args.command == "encrypt");
    } catch (const UsageError& e) {
        return Quillan::Cli::UsageError(kProgram, e.what());
    } catch (const std::exception& e) {
        return Quillan::Cli::Failure(kProgram, e.what());
    }
}
