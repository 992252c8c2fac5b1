/*
 * Replaces an output folder as a whole, so that a failed build leaves the old one in place. The
 * constructor settles the real path of OUT, clears leftovers of dead processes and creates a
 * hidden staging folder beside it. Once the new files are in there, Commit adds what OUT is to
 * keep, swaps the two folders and deletes the old one. If Commit is not reached or throws before
 * the swap, the destructor removes the staging folder.
 */
#include "tools/bundle/StagedOutput.h"

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <random>
#include <stdexcept>
#include <system_error>

#include "engine/io/AtomicFile.h"

namespace fs = std::filesystem;

namespace pravel::tools {

namespace {

[[noreturn]] void Fail(const std::string& what, int err) {
    throw std::runtime_error(what + ": " + std::strerror(err));
}

// Puts `from` (a file, link or folder of the old output) into the staging
// folder at `to`: hard links where the file system allows, else copies.
void Carry(const fs::path& from, const fs::path& to) {
    // symlink_status does not follow links, so a link is carried as a link and not as the file or
    // folder it names.
    std::error_code ec;
    const fs::file_status st = fs::symlink_status(from, ec);
    if (fs::is_symlink(st)) {
        fs::copy_symlink(from, to, ec);
    } else if (fs::is_directory(st)) {
        fs::create_directory(to, ec);
        if (!ec)
            for (const auto& e : fs::directory_iterator(from, ec)) Carry(e.path(), to / e.path().filename());
    } else {
        fs::create_hard_link(from, to, ec);
        if (ec) {
            // A refused hard link is no failure yet; the error must be cleared so that the check
            // below sees only the result of the copy.
            ec.clear();
            fs::copy_file(from, to, ec);
        }
    }
    if (ec) throw std::runtime_error(from.string() + ": cannot be kept in the new output: " + ec.message());
}

// The process id in front lets OwnerOf tell later whose folder it is; the eight random hex digits
// keep folders of one process apart.
std::string Suffix() {
    std::random_device rd;
    static const char* hex = "0123456789abcdef";
    std::string s = std::to_string(::getpid()) + "-";
    for (int i = 0; i < 8; ++i) s += hex[rd() % 16];
    return s;
}

// The process id in a staging or set-aside name of `out`
// (".OUT.building-PID-XXXXXXXX", ".OUT.old-PID-XXXXXXXX"), or 0.
pid_t OwnerOf(const std::string& name, const std::string& out) {
    for (const char* kind : {".building-", ".old-"}) {
        const std::string prefix = "." + out + kind;
        if (name.rfind(prefix, 0) != 0) continue;
        const std::string rest = name.substr(prefix.size());
        const auto dash = rest.find('-');
        // The rest must be one to nine digits, a dash and eight more characters: "4321-0a1b2c3d"
        // has its dash at 4 and a length of 4 + 9 = 13. Nine digits at most keep the number within
        // pid_t.
        if (dash == 0 || dash == std::string::npos || dash > 9 ||
            rest.find_first_not_of("0123456789") != dash || rest.size() != dash + 9)
            return 0;
        return static_cast<pid_t>(std::stol(rest.substr(0, dash)));
    }
    return 0;
}

}  // namespace

std::vector<std::string> RemoveStaleStaging(const fs::path& out) {
    std::error_code ec;
    fs::path dir = fs::absolute(out, ec).lexically_normal();
    if (!dir.has_filename()) dir = dir.parent_path();
    std::vector<std::string> removed;
    for (const auto& e : fs::directory_iterator(dir.parent_path(), ec)) {
        const pid_t owner = OwnerOf(e.path().filename().string(), dir.filename().string());
        // Signal 0 delivers nothing and only tests whether the process exists. Only ESRCH proves
        // it gone; EPERM, for one, means it runs under another user. Folders of this process are
        // left alone, since another StagedOutput may be using them.
        if (owner <= 0 || owner == ::getpid() || ::kill(owner, 0) == 0 || errno != ESRCH) continue;
        std::error_code removeError;
        fs::remove_all(e.path(), removeError);
        if (!removeError) removed.push_back(e.path().string());
    }
    return removed;
}

bool SameBytes(const fs::path& a, const fs::path& b) {
    std::error_code ec;
    // A failed file_size returns the largest value, so one missing file gives unequal sizes; when
    // both fail, the sizes agree and `ec` decides.
    if (fs::file_size(a, ec) != fs::file_size(b, ec) || ec) return false;
    std::ifstream x(a, std::ios::binary), y(b, std::ios::binary);
    if (!x || !y) return false;
    std::vector<char> p(1 << 20), q(1 << 20);
    while (x && y) {
        x.read(p.data(), static_cast<std::streamsize>(p.size()));
        y.read(q.data(), static_cast<std::streamsize>(q.size()));
        if (x.gcount() != y.gcount()) return false;
        if (std::memcmp(p.data(), q.data(), static_cast<std::size_t>(x.gcount())) != 0) return false;
    }
    // Both streams must have stopped at their end, not at a read error. Two empty files get here
    // after one pass of 0 bytes and count as the same.
    return x.eof() && y.eof();
}

StagedOutput::StagedOutput(const fs::path& out) {
    std::error_code ec;
    out_ = fs::absolute(out, ec).lexically_normal();
    // A trailing slash leaves an empty last part: "build/" becomes "build", which the sibling
    // names below need.
    if (!out_.has_filename()) out_ = out_.parent_path();
    // A link to a folder: the folder it names is the output.
    if (fs::is_symlink(fs::symlink_status(out_, ec))) {
        // Otherwise the swap would replace the link itself, and staging would lie beside the link
        // instead of beside the real folder.
        out_ = fs::canonical(out_, ec);
        if (ec) throw std::runtime_error(out.string() + ": " + ec.message());
    }
    if (fs::exists(out_, ec) && !fs::is_directory(out_, ec))
        throw std::runtime_error(out.string() + " is not a directory");
    const fs::path parent = out_.parent_path();
    if (out_.filename().empty() || parent.empty() || parent == out_)
        throw std::runtime_error(out.string() + ": cannot build into the root directory");
    fs::create_directories(parent, ec);
    if (ec) throw std::runtime_error(parent.string() + ": cannot create the directory: " + ec.message());
    removed_ = RemoveStaleStaging(out_);
    // A sibling of OUT, because rename cannot move a folder across file systems.
    staging_ = parent / ("." + out_.filename().string() + ".building-" + Suffix());
    if (!fs::create_directory(staging_, ec))
        throw std::runtime_error(staging_.string() + ": cannot create the staging directory: " +
                                 (ec ? ec.message() : std::string("it exists")));
}

StagedOutput::~StagedOutput() {
    if (committed_) return;
    std::error_code ec;
    fs::remove_all(staging_, ec);
}

// `made` names the new files already in staging, `reused` those to be taken over from OUT. The
// result lists, sorted, the entries of OUT that were in neither set and were kept.
std::vector<std::string> StagedOutput::Commit(const std::set<std::string>& made, const std::set<std::string>& reused) {
    std::error_code ec;
    std::vector<std::string> carried;
    const bool hadOutput = fs::is_directory(out_, ec);
    if (hadOutput) {
        for (const auto& e : fs::directory_iterator(out_, ec)) {
            const std::string name = e.path().filename().string();
            const fs::path staged = staging_ / name;
            if (!made.count(name)) {
                Carry(e.path(), staged);
                if (!reused.count(name)) carried.push_back(name);
            } else if (e.is_regular_file() && SameBytes(e.path(), staged)) {
                // Unchanged: the old file (and its time) stays.
                const fs::path link = staging_ / (".keep-" + name);
                // A hard link cannot be created over an existing name, so it gets a temporary one
                // and is renamed over the staged file. If that fails, the staged file has the same
                // bytes and stays, hence the cleared error.
                fs::create_hard_link(e.path(), link, ec);
                if (!ec) fs::rename(link, staged, ec);
                ec.clear();
            }
        }
        if (ec) throw std::runtime_error(out_.string() + ": " + ec.message());
    }
    for (const auto& name : reused)
        if (!fs::exists(staging_ / name, ec))
            throw std::runtime_error((out_ / name).string() + " went away during the build; build again");
    for (const auto& name : made) virel::SyncFile(staging_ / name);
    virel::SyncDirectory(staging_);
    if (!hadOutput) {
        // The exchange swaps both names in one step, so OUT is there at every moment.
        if (::rename(staging_.c_str(), out_.c_str()) != 0) Fail("cannot move the new output into " + out_.string(), errno);
    } else if (::renameat2(AT_FDCWD, staging_.c_str(), AT_FDCWD, out_.c_str(), RENAME_EXCHANGE) != 0) {
        // Without an exchange: two renames, the old output moved aside first.
        if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
            Fail("cannot swap the new output into " + out_.string(), errno);
        const fs::path aside = out_.parent_path() / ("." + out_.filename().string() + ".old-" + Suffix());
        if (::rename(out_.c_str(), aside.c_str()) != 0) Fail("cannot move " + out_.string() + " aside", errno);
        if (::rename(staging_.c_str(), out_.c_str()) != 0) {
            // Saved first, because the rename that puts the old output back may overwrite errno.
            int err = errno;
            ::rename(aside.c_str(), out_.c_str());
            Fail("cannot move the new output into " + out_.string(), err);
        }
        // The old output now has this name, so the cleanup below removes it just as after an
        // exchange.
        staging_ = aside;
    }
    // From here on the destructor does nothing; removing the old output is left to the code below.
    committed_ = true;
    virel::SyncDirectory(out_.parent_path());
    // After the exchange the staging name holds the old output.
    if (hadOutput) fs::remove_all(staging_, ec);
    std::sort(carried.begin(), carried.end());
    return carried;
}

}  // namespace pravel::tools
