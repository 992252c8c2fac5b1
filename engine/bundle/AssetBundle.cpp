/*
 * Opens asset bundles from disk or memory, finds entries by name and turns their payloads into
 * engine objects. Opening yields an index, a byte source and name tables; a load then goes from
 * name to entry, effective type, cache, payload read and decode. Asynchronous opens and loads run
 * their reads on one I/O thread, which hands back a completion that Pump runs on the main thread,
 * where the registry, the caches and the request objects are changed. Unloading drops the byte
 * source and caches but leaves the index, so completions still under way can look up their entry.
 */
#include "engine/bundle/AssetBundle.h"
#include "engine/bundle/NameTable.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "engine/Log.h"
#include "engine/Runtime.h"

namespace virel {

namespace {

std::string Lower(std::string_view s) {
    std::string out(s);
    // The cast to unsigned char is required: std::tolower is undefined for negative values, which
    // plain char can hold for non-ASCII bytes.
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Answers a view into the argument, so the caller's string must outlive the result. For "a/b" the
// loop stops at i = 2, just past the separator, and gives "b"; a path ending in a separator gives
// an empty name.
std::string_view FileName(std::string_view path) {
    // A plain loop: find_last_of looks each character up in its set.
    for (std::size_t i = path.size(); i > 0; --i)
        if (path[i - 1] == '/' || path[i - 1] == '\\') return path.substr(i);
    return path;
}

// Cuts at the last dot of the file name only: "ui/hero.tar.gz" gives "hero.tar". A leading dot is
// not taken for an extension, so ".config" stays whole.
std::string_view Stem(std::string_view path) {
    std::string_view name = FileName(path);
    auto dot = name.rfind('.');
    return dot == std::string_view::npos || dot == 0 ? name : name.substr(0, dot);
}

// Requested type against stored type: Any takes what is stored; Text and
// Bytes read any payload as it is; everything else must match.
std::optional<AssetType> EffectiveType(AssetType stored, AssetType requested) {
    if (requested == AssetType::Any) return stored;
    if (requested == stored) return stored;
    // A texture entry asked for as Bytes comes back as Bytes, so Decode wraps its raw payload, and
    // the cache keeps that object apart from the decoded texture.
    if (requested == AssetType::Text || requested == AssetType::Bytes) return requested;
    return std::nullopt;
}

// The offset is named only when it is not zero, which keeps messages short for a bundle that
// starts its file.
std::string Where(const std::string& path, std::uint64_t offset) {
    return offset ? "bundle " + path + " (at offset " + std::to_string(offset) + ")" : "bundle " + path;
}

}  // namespace

// Where a bundle's bytes come from: an open file or a buffer in memory. It is held by shared
// pointer, so a read on the I/O thread keeps the file open even if the bundle is unloaded
// meanwhile.
struct AssetBundle::Source {
    int fd = -1;
    std::uint64_t base = 0;  // where the bundle starts in the file
    std::vector<std::uint8_t> memory;
    bool inMemory = false;

    ~Source() {
        if (fd >= 0) ::close(fd);
    }

    // Fills `out` with exactly `length` bytes or fails with `error` set; a failed file read may
    // have written part of `out`. `pos` counts from the start of the bundle. Nothing in the object
    // changes and pread leaves the file position alone, so the main thread and the I/O thread can
    // read from one source at the same time.
    bool Read(std::uint64_t pos, std::size_t length, std::uint8_t* out, std::string& error) const {
        if (inMemory) {
            // Compares by subtraction so that pos + length cannot overflow. With 100 bytes in
            // memory, pos 90 and length 20 fail because 20 > 10.
            if (pos > memory.size() || length > memory.size() - pos) {
                error = "read past the end";
                return false;
            }
            std::memcpy(out, memory.data() + pos, length);
            return true;
        }
        std::size_t done = 0;
        while (done < length) {
            // pread may deliver fewer bytes than asked for, so each round continues at `done`. A
            // call interrupted by a signal is simply repeated.
            ssize_t n = ::pread(fd, out + done, length - done, static_cast<off_t>(base + pos + done));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                error = std::string("read failed: ") + std::strerror(errno);
                return false;
            }
            // Zero means end of file. Without this exit the loop would spin forever on a file that
            // has been cut short.
            if (n == 0) {
                error = "file ended early (was it changed while open?)";
                return false;
            }
            done += static_cast<std::size_t>(n);
        }
        return true;
    }
};

// The four ways a name finds an entry, each keeping the first entry in
// index order for a key, as a walk of the index would. The lower-case keys
// are views into one buffer of every name in lower case.
struct AssetBundle::Lookup {
    // Must keep its size once the tables are filled: a reallocation would leave their keys
    // pointing at freed memory.
    std::string lowered;
    // Points into the vector given to the constructor; OpenIndex reads it before that vector is
    // moved on.
    const BundleEntry* duplicate = nullptr;  // a second entry of a name, if any
    NameTable exact, lower, fileName, stem;

    explicit Lookup(const std::vector<BundleEntry>& entries)
        : exact(entries.size()), lower(entries.size()), fileName(entries.size()), stem(entries.size()) {
        // The buffer gets its full size up front, before any view into it is taken. Lowering keeps
        // each name's length, so the running offset `at` finds every name again.
        std::size_t total = 0;
        for (const BundleEntry& e : entries) total += e.name.size();
        lowered.resize(total);
        // Letter case is ASCII's, as std::tolower has it in the "C" locale.
        char* out = lowered.data();
        for (const BundleEntry& e : entries)
            for (char c : e.name) *out++ = c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c;
        std::size_t at = 0;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const auto position = static_cast<std::uint32_t>(i);
            const std::string_view name(lowered.data() + at, entries[i].name.size());
            at += name.size();
            // Add answers false for a key it already holds, which is how a repeated name shows up.
            // Only exact names count: "UI/Icon.png" and "ui/icon.png" may both exist, and the
            // lower-case tables then answer with the first.
            if (!exact.Add(entries[i].name, position) && !duplicate) duplicate = &entries[i];
            lower.Add(name, position);
            // Starts from the lowered name, so "UI/Icon.png" is filed here as "icon.png" and under
            // the stem "icon".
            const std::string_view file = FileName(name);
            fileName.Add(file, position);
            stem.Add(Stem(file), position);
        }
    }
};

namespace {

// Result of OpenIndex. A null `source` marks failure, and `error` then says why.
struct Opened {
    BundleIndex index;
    std::shared_ptr<AssetBundle::Source> source;
    std::shared_ptr<const AssetBundle::Lookup> lookup;
    std::string error;
};

// Reads and checks the header and index of the bundle at `offset` in `path`.
// Thread-safe: the asynchronous open runs it on the I/O thread.
Opened OpenIndex(const std::string& path, std::uint64_t offset, std::uint32_t crc) {
    // The source stays in a local until the last step. Every early return therefore closes the
    // file through its destructor and leaves `r.source` null, which is what callers test.
    Opened r;
    std::string where = Where(path, offset);
    auto source = std::make_shared<AssetBundle::Source>();
    source->fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (source->fd < 0) {
        r.error = "cannot open " + where + ": " + std::strerror(errno);
        return r;
    }
    struct stat st {};
    // Asks the open descriptor rather than the path, so the size and the reads concern the same
    // file. Only a regular file has a size to check the bundle against.
    if (::fstat(source->fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        r.error = "cannot open " + where + ": not a regular file";
        return r;
    }
    std::uint64_t fileSize = static_cast<std::uint64_t>(st.st_size);
    // Must come before the subtraction below, which is unsigned and would wrap to a huge size. An
    // offset equal to the file size passes and leaves zero bytes for ParseHeader to judge.
    if (offset > fileSize) {
        r.error = where + ": offset " + std::to_string(offset) + " is past the end of the file (" +
                  std::to_string(fileSize) + " bytes)";
        return r;
    }
    source->base = offset;
    std::uint64_t available = fileSize - offset;
    std::uint8_t header[bundle_format::kHeaderSize];
    // A file shorter than a header is read as far as it goes, and ParseHeader gets the true
    // length, so the message comes from the format check and not from a failed read.
    std::size_t headerBytes = static_cast<std::size_t>(std::min<std::uint64_t>(available, sizeof header));
    std::string error;
    if (!source->Read(0, headerBytes, header, error) ||
        !bundle_format::ParseHeader({header, headerBytes}, available, r.index, error)) {
        r.error = where + ": " + error;
        return r;
    }
    std::vector<std::uint8_t> index(static_cast<std::size_t>(r.index.indexSize));
    // The lookup tables are built here (on the I/O thread for an asynchronous
    // open), and find duplicate names as they are, so each name is hashed once less.
    if (!source->Read(bundle_format::kHeaderSize, index.size(), index.data(), error) ||
        !bundle_format::ParseIndex(index, r.index, error, false)) {
        r.error = where + ": " + error;
        return r;
    }
    r.lookup = std::make_shared<const AssetBundle::Lookup>(r.index.entries);
    if (r.lookup->duplicate) {
        r.error = where + ": duplicate asset name '" + r.lookup->duplicate->name + "'";
        return r;
    }
    // Zero means no check was asked for. The sum covers `totalSize` bytes from the start of the
    // bundle, not whatever follows it in the file. It runs in pieces of 1 MiB, each continuing
    // from the previous value: 2.5 MiB takes two full reads and one of 524288 bytes.
    if (crc != 0) {
        std::uint32_t actual = 0;
        std::vector<std::uint8_t> buffer(1u << 20);
        for (std::uint64_t pos = 0; pos < r.index.totalSize;) {
            std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), r.index.totalSize - pos));
            if (!source->Read(pos, n, buffer.data(), error)) {
                r.error = where + ": " + error;
                return r;
            }
            actual = bundle_format::Crc32({buffer.data(), n}, actual);
            pos += n;
        }
        if (actual != crc) {
            char text[64];
            std::snprintf(text, sizeof text, "CRC-32 %08x does not match the expected %08x", actual, crc);
            r.error = where + ": " + text;
            return r;
        }
    }
    r.source = std::move(source);
    return r;
}

// The registry of open bundles, in load order. It holds weak pointers, so it does not keep a
// bundle alive, and it has no lock: use it from the main thread only.
std::vector<std::weak_ptr<AssetBundle>>& Loaded() {
    static std::vector<std::weak_ptr<AssetBundle>> loaded;
    return loaded;
}

}  // namespace

// The engine's bundle I/O thread and the completions it hands back to the
// main thread.
struct BundleJobs {
    // Guards `work`, `done` and `stop`. `pending` and `generation` are used without it and so
    // belong to the main thread.
    std::mutex mutex;
    std::condition_variable workCv;
    std::condition_variable doneCv;
    std::deque<std::function<void()>> work;
    std::deque<std::function<void()>> done;
    std::thread thread;
    bool stop = false;
    std::size_t pending = 0;  // main thread: operations not yet completed
    // Bumped by a runtime reset: operations started before it complete
    // without calling back into the torn-down world.
    std::uint64_t generation = 0;

    BundleJobs() {
        // Started in the constructor body, when every member is initialised; `stop` is declared
        // after `thread`, and the worker reads it at once.
        thread = std::thread([this] {
            for (;;) {
                std::function<void()> job;
                {
                    std::unique_lock lock(mutex);
                    // The condition is tested before sleeping and after each wake-up, so work
                    // queued earlier is not missed and a spurious wake-up does no harm.
                    workCv.wait(lock, [&] { return stop || !work.empty(); });
                    // Stop wins over waiting work: jobs still queued at shutdown are dropped
                    // without being run.
                    if (stop) return;
                    job = std::move(work.front());
                    work.pop_front();
                }
                // Runs without the lock. The job takes the mutex itself to deliver its completion,
                // and the main thread can queue more work during a long read.
                job();
            }
        });
    }
    // `stop` changes under the lock so that the worker cannot miss it between testing its
    // condition and going to sleep. The join waits for a job already running to end.
    ~BundleJobs() {
        {
            std::lock_guard lock(mutex);
            stop = true;
        }
        workCv.notify_all();
        thread.join();
    }

    // `job` runs on the I/O thread and answers what runs on the main thread.
    void Run(std::function<std::function<void()>()> job) {
        Hook();
        // Counted before the job is queued and taken back in Pump, so an operation counts as
        // pending while it is queued, running or waiting in `done`.
        ++pending;
        {
            std::lock_guard lock(mutex);
            work.push_back([this, job = std::move(job)] {
                std::function<void()> finish = job();
                {
                    std::lock_guard inner(mutex);
                    done.push_back(std::move(finish));
                }
                doneCv.notify_all();
            });
        }
        workCv.notify_one();
    }

    // Takes all finished completions in one swap and runs them unlocked, because a completion may
    // start another load, and Run locks the same mutex. Completions delivered meanwhile wait for
    // the next call.
    void Pump() {
        std::deque<std::function<void()>> ready;
        {
            std::lock_guard lock(mutex);
            ready.swap(done);
        }
        for (auto& finish : ready) {
            // Lowered before the completion runs; a new operation started inside it then adds its
            // own count.
            --pending;
            finish();
        }
    }

    void Wait(std::chrono::milliseconds timeout) {
        std::unique_lock lock(mutex);
        // Returns at once when a completion is already waiting, otherwise at the first one or at
        // the timeout.
        doneCv.wait_for(lock, timeout, [&] { return !done.empty(); });
    }

    // The runtime completes the operations once per frame.
    void Hook() {
        // The reset listener is added once per process. The frame hook is asked for again on every
        // call, since hooks are held in the world's own list.
        static bool listening = false;
        if (!listening) {
            listening = true;
            Runtime::AddResetListener([this] {
                ++generation;
                // Walks a separate list of strong references, because Unload erases from the
                // registry while this loop runs. Loaded objects are left alone.
                for (auto& bundle : AssetBundle::GetAllLoadedAssetBundles()) bundle->Unload(false);
            });
        }
        Runtime::EnsureHook(FramePhase::Early, &AssetBundle::Pump);
    }

    // Last step of each asynchronous operation. Progress and `done_` are set first, so the
    // callback sees a finished request; after a reset the request is still marked done, but its
    // callback is skipped.
    template <class Op>
    static void Complete(Op& op, std::uint64_t startedIn) {
        op.progress_ = 1.0f;
        op.done_ = true;
        if (op.completed && startedIn == Get().generation) {
            // Called through a copy, so a callback that replaces or clears `completed` does not
            // destroy the function it is running in.
            auto callback = op.completed;
            callback(op);
        }
    }

    // The first call starts the I/O thread. Synchronous opens get here too, through Register.
    static BundleJobs& Get() {
        static BundleJobs jobs;
        return jobs;
    }
};

// ---- asset types ----

TextAsset::TextAsset(std::string name, std::vector<std::uint8_t> bytes)
    : Object(std::move(name)), bytes_(std::move(bytes)) {}
BinaryAsset::BinaryAsset(std::string name, std::vector<std::uint8_t> bytes)
    : Object(std::move(name)), bytes_(std::move(bytes)) {}
SceneAsset::SceneAsset(std::string name, std::string sceneName, std::string json)
    : Object(std::move(name)), sceneName_(std::move(sceneName)), json_(std::move(json)) {}
Texture2D::Texture2D(std::string name, TextureInfo info, std::vector<std::uint8_t> pixels)
    : Object(std::move(name)), info_(info), pixels_(std::move(pixels)) {}
AudioClip::AudioClip(std::string name, AudioInfo info, std::vector<std::uint8_t> samples)
    : Object(std::move(name)), info_(info), samples_(std::move(samples)) {}
float AudioClip::length() const {
    // Divides in double and narrows afterwards: 66150 frames at 44100 per second give 1.5 seconds.
    // A rate of zero gives a length of zero instead of a division by zero.
    return info_.sampleRate ? static_cast<float>(static_cast<double>(info_.frames) / info_.sampleRate) : 0.0f;
}
SerializedObject::SerializedObject(std::string name, std::string className, std::string json)
    : Object(std::move(name)), className_(std::move(className)), json_(std::move(json)) {}

// ---- AssetBundle ----

AssetBundle::AssetBundle(std::string path, std::uint64_t offset, BundleIndex index,
                         std::shared_ptr<Source> source, std::shared_ptr<const Lookup> lookup)
    : Object(std::string(FileName(path))),
      path_(std::move(path)),
      offset_(offset),
      index_(std::move(index)),
      source_(std::move(source)),
      lookup_(std::move(lookup)) {}

AssetBundle::~AssetBundle() = default;

namespace {

// Each new bundle joins the end of the registry, after entries for dead or unloaded bundles are
// swept out. This touches unlocked state, so asynchronous opens call it from their completion, not
// from the I/O thread.
Ref<AssetBundle> Register(Ref<AssetBundle> bundle) {
    BundleJobs::Get().Hook();  // a runtime reset unloads every bundle
    auto& loaded = Loaded();
    loaded.erase(std::remove_if(loaded.begin(), loaded.end(),
                                [](const std::weak_ptr<AssetBundle>& w) {
                                    auto b = w.lock();
                                    return !b || !b->isLoaded();
                                }),
                 loaded.end());
    loaded.push_back(bundle);
    return bundle;
}

}  // namespace

// Reports failure only through `error`, which may be null, and logs nothing itself; LoadFromFile
// adds the logging.
Ref<AssetBundle> AssetBundle::Open(const std::string& path, std::uint64_t offset, std::string* error,
                                   std::uint32_t crc) {
    Opened opened = OpenIndex(path, offset, crc);
    if (!opened.source) {
        if (error) *error = opened.error;
        return nullptr;
    }
    return Register(std::make_shared<AssetBundle>(path, offset, std::move(opened.index), std::move(opened.source),
                                                  std::move(opened.lookup)));
}

Ref<AssetBundle> AssetBundle::LoadFromFile(const std::string& path, std::uint32_t crc, std::uint64_t offset) {
    std::string error;
    Ref<AssetBundle> bundle = Open(path, offset, &error, crc);
    if (!bundle) Debug::LogError(error);
    return bundle;
}

std::shared_ptr<AssetBundleCreateRequest> AssetBundle::LoadFromFileAsync(const std::string& path,
                                                                         std::uint32_t crc,
                                                                         std::uint64_t offset) {
    // Shared by the caller and the queued lambdas, so the request survives until completion even
    // if the caller lets go of it.
    auto op = std::make_shared<AssetBundleCreateRequest>();
    std::uint64_t generation = BundleJobs::Get().generation;
    BundleJobs::Get().Run([op, path, crc, offset, generation]() -> std::function<void()> {
        // Kept behind a pointer because the completion is a const lambda: members captured by
        // value could only be copied out of it, whereas the index can be moved through the
        // pointer.
        auto opened = std::make_shared<Opened>(OpenIndex(path, offset, crc));
        return [op, path, offset, opened, generation] {
            if (opened->source) {
                op->bundle_ = Register(std::make_shared<AssetBundle>(path, offset, std::move(opened->index),
                                                                     std::move(opened->source),
                                                                     std::move(opened->lookup)));
            } else {
                op->error_ = opened->error;
                Debug::LogError(op->error_);
            }
            BundleJobs::Complete(*op, generation);
        };
    });
    return op;
}

Ref<AssetBundle> AssetBundle::LoadFromMemory(std::vector<std::uint8_t> bytes, std::string label,
                                             std::string* error) {
    BundleIndex index;
    std::string why;
    // Parsed before the bytes are moved into the source. A failure goes to `error` if the caller
    // gave one and to the log otherwise, not to both.
    if (!bundle_format::Parse(bytes, index, why)) {
        why = "bundle " + label + ": " + why;
        if (error) *error = why;
        else Debug::LogError(why);
        return nullptr;
    }
    auto source = std::make_shared<Source>();
    source->inMemory = true;
    source->memory = std::move(bytes);
    // No lookup is passed here, so lookup() builds the tables at the first search by name.
    return Register(std::make_shared<AssetBundle>(std::move(label), 0, std::move(index), std::move(source)));
}

std::vector<std::string> AssetBundle::GetAllAssetNames() const {
    std::vector<std::string> names;
    names.reserve(index_.entries.size());
    for (const BundleEntry& e : index_.entries) names.push_back(e.name);
    return names;
}

std::vector<std::string> AssetBundle::GetAllScenePaths() const {
    std::vector<std::string> names;
    for (const BundleEntry& e : index_.entries)
        if (e.type == AssetType::Scene) names.push_back(e.name);
    return names;
}

bool AssetBundle::Contains(std::string_view name) const { return FindEntry(name) != nullptr; }

// Builds missing tables on first use and stores them from a const method, so searches belong on
// one thread. The index must not change afterwards, since the tables hold positions in it.
const AssetBundle::Lookup& AssetBundle::lookup() const {
    if (!lookup_) lookup_ = std::make_shared<const Lookup>(index_.entries);
    return *lookup_;
}

const BundleEntry* AssetBundle::FindExact(std::string_view name) const {
    const std::int64_t at = lookup().exact.Find(name);
    return at < 0 ? nullptr : &index_.entries[static_cast<std::size_t>(at)];
}

// Tries the full name, then the full name without regard to case, then the file name, then the
// stem. "UI/Icon.png" is thus also found as "ui/icon.png", "ICON.PNG" or "icon". The first table
// with a hit wins, even if a later one would give an earlier entry. The wanted name is not cut
// down, so "other/icon" does not match by stem.
const BundleEntry* AssetBundle::FindEntry(std::string_view name) const {
    if (const BundleEntry* e = FindExact(name)) return e;
    const Lookup& l = lookup();
    const std::string want = Lower(name);
    for (const NameTable* table : {&l.lower, &l.fileName, &l.stem})
        if (const std::int64_t at = table->Find(want); at >= 0) return &index_.entries[static_cast<std::size_t>(at)];
    return nullptr;
}

// An empty result is also what a zero-length asset gives, so callers must look at `error` to tell
// failure apart. `error` is left untouched on success.
std::vector<std::uint8_t> AssetBundle::ReadPayload(const BundleEntry& entry, std::string* error) const {
    std::string why;
    if (!loaded_ || !source_) {
        why = Where(path_, offset_) + " is unloaded";
    } else {
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(entry.length));
        // Entry offsets count from the payload area and Source adds the place of the bundle in the
        // file: base 4096, payload start 256 and entry offset 32 read from file position 4384.
        if (source_->Read(index_.payloadStart + entry.offset, bytes.size(), bytes.data(), why)) return bytes;
        why = Where(path_, offset_) + ": asset '" + entry.name + "': " + why;
    }
    if (error) *error = why;
    return {};
}

bool AssetBundle::ReadPayloadInPieces(const BundleEntry& entry,
                                      const std::function<bool(const std::uint8_t*, std::size_t)>& sink,
                                      std::string* error) const {
    std::string why;
    if (!loaded_ || !source_) {
        why = Where(path_, offset_) + " is unloaded";
    } else {
        constexpr std::uint64_t kPiece = 1 << 20;
        // One buffer of at most 1 MiB is reused for every piece, so the sink must copy whatever it
        // wants to keep.
        std::vector<std::uint8_t> piece(static_cast<std::size_t>(std::min<std::uint64_t>(kPiece, entry.length)));
        for (std::uint64_t done = 0; done < entry.length;) {
            const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(kPiece, entry.length - done));
            if (!source_->Read(index_.payloadStart + entry.offset + done, n, piece.data(), why)) break;
            // A sink that answers false ends the read without an error: false with `error`
            // untouched means the sink stopped it. A zero-length asset never calls the sink and
            // succeeds.
            if (!sink(piece.data(), n)) return false;
            done += n;
        }
        // Read sets `why` whenever it fails, so an empty text means the loop reached the end.
        if (why.empty()) return true;
        why = Where(path_, offset_) + ": asset '" + entry.name + "': " + why;
    }
    if (error) *error = why;
    return false;
}

// Packs entry position and type into one number: position 3 with type value 2 gives 3 * 8 + 2 =
// 26. Type values must stay below 8 or keys would collide. `entry` must be an element of this
// bundle's index, not a copy, because its position comes from its address.
std::uint64_t AssetBundle::CacheKey(const BundleEntry& entry, AssetType type) const {
    return static_cast<std::uint64_t>(&entry - index_.entries.data()) * 8 + static_cast<std::uint64_t>(type);
}

Ref<Object> AssetBundle::Cached(const BundleEntry& entry, AssetType type) const {
    auto it = cache_.find(CacheKey(entry, type));
    if (it == cache_.end()) return nullptr;
    Ref<Object> obj = it->second.lock();
    // An object that has been released or destroyed counts as absent, so the next load decodes it
    // afresh.
    return obj && !obj->IsDestroyed() ? obj : nullptr;
}

Ref<Object> AssetBundle::Remember(const BundleEntry& entry, AssetType type, Ref<Object> obj) {
    if (!obj) return obj;
    // Both containers hold weak references, so the asset lives only as long as its users keep it.
    // This list gains an item per decode, while the cache keeps just the newest object for a key.
    loadedObjects_.push_back(obj);
    cache_[CacheKey(entry, type)] = obj;
    return obj;
}

Ref<Object> AssetBundle::Decode(const BundleEntry& entry, AssetType type, std::vector<std::uint8_t> payload,
                                std::string* error) {
    std::string why;
    auto fail = [&](const std::string& what) -> Ref<Object> {
        if (error) *error = Where(path_, offset_) + ": asset '" + entry.name + "': " + what;
        return nullptr;
    };
    // A view into `payload`. The Text and Bytes cases move the payload away and return at once;
    // the other cases that use this view copy what they need.
    std::string_view text(reinterpret_cast<const char*>(payload.data()), payload.size());
    switch (type) {
        case AssetType::Text: return std::make_shared<TextAsset>(entry.name, std::move(payload));
        case AssetType::Bytes: return std::make_shared<BinaryAsset>(entry.name, std::move(payload));
        case AssetType::Scene:
            return std::make_shared<SceneAsset>(entry.name, std::string(Stem(entry.name)), std::string(text));
        case AssetType::Prefab:
            // Turns exceptions from prefab parsing into an ordinary load error, so they do not
            // escape into the caller or into Pump.
            try {
                Ref<Prefab> prefab = Prefab::FromText(Stem(entry.name), text);
                if (!prefab) return fail("not a prefab");
                return prefab;
            } catch (const std::exception& e) {
                return fail(e.what());
            }
        case AssetType::Texture: {
            TextureInfo info;
            std::span<const std::uint8_t> pixels;
            if (!bundle_format::DecodeTexture(payload, info, pixels, why)) return fail(why);
            // The pixels are a span into `payload`, which ends with this call, so the texture
            // needs its own copy.
            return std::make_shared<Texture2D>(entry.name, info, std::vector<std::uint8_t>(pixels.begin(), pixels.end()));
        }
        case AssetType::AudioClip: {
            AudioInfo info;
            std::span<const std::uint8_t> samples;
            if (!bundle_format::DecodeAudio(payload, info, samples, why)) return fail(why);
            return std::make_shared<AudioClip>(entry.name, info, std::vector<std::uint8_t>(samples.begin(), samples.end()));
        }
        case AssetType::Object: {
            // With exceptions switched off, broken JSON yields a discarded value, which is tested
            // next.
            nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
            if (j.is_discarded() || !j.is_object()) return fail("not a JSON object");
            std::string className;
            // A missing or non-string "$class" is no error: the object loads with an empty class
            // name.
            if (auto it = j.find("$class"); it != j.end() && it->is_string()) className = it->get<std::string>();
            return std::make_shared<SerializedObject>(entry.name, std::move(className), std::string(text));
        }
        case AssetType::Any: break;
    }
    return fail("unknown asset type");
}

Ref<Object> AssetBundle::LoadAsset(std::string_view name, AssetType type) {
    // An unloaded bundle is not searched. The null entry it passes is harmless because LoadEntry
    // tests the loaded state first and reports that instead of a missing asset.
    return LoadEntry(loaded_ ? FindEntry(name) : nullptr, name, type);
}

Ref<Object> AssetBundle::LoadAsset(const BundleEntry& entry, AssetType type) { return LoadEntry(&entry, entry.name, type); }

Ref<Object> AssetBundle::LoadEntry(const BundleEntry* entry, std::string_view name, AssetType type) {
    auto fail = [&](const std::string& what) -> Ref<Object> {
        Debug::LogError(what);
        return nullptr;
    };
    if (!loaded_) return fail(Where(path_, offset_) + " is unloaded; cannot load '" + std::string(name) + "'");
    if (!entry) return fail(Where(path_, offset_) + ": no asset named '" + std::string(name) + "'");
    auto effective = EffectiveType(entry->type, type);
    if (!effective)
        return fail(Where(path_, offset_) + ": asset '" + entry->name + "' is " + AssetTypeName(entry->type) +
                    ", not " + AssetTypeName(type));
    // Looked up under the effective type, so a request for Any and one for the stored type share
    // the same object.
    if (Ref<Object> cached = Cached(*entry, *effective)) return cached;
    std::string error;
    std::vector<std::uint8_t> payload = ReadPayload(*entry, &error);
    if (!error.empty()) return fail(error);
    Ref<Object> obj = Decode(*entry, *effective, std::move(payload), &error);
    if (!obj) return fail(error);
    return Remember(*entry, *effective, std::move(obj));
}

std::shared_ptr<AssetBundleRequest> AssetBundle::LoadAssetAsync(std::string_view name, AssetType type) {
    return LoadEntryAsync(loaded_ ? FindEntry(name) : nullptr, name, type);
}

std::shared_ptr<AssetBundleRequest> AssetBundle::LoadAssetAsync(const BundleEntry& entry, AssetType type) {
    return LoadEntryAsync(&entry, entry.name, type);
}

std::shared_ptr<AssetBundleRequest> AssetBundle::LoadEntryAsync(const BundleEntry* entry, std::string_view name,
                                                                AssetType type) {
    auto op = std::make_shared<AssetBundleRequest>();
    // Keeps the bundle alive until the completion has run, even if every other reference goes
    // away.
    auto self = std::static_pointer_cast<AssetBundle>(shared_from_this());
    std::string error;
    std::optional<AssetType> effective;
    if (!loaded_)
        error = Where(path_, offset_) + " is unloaded; cannot load '" + std::string(name) + "'";
    else if (!entry)
        error = Where(path_, offset_) + ": no asset named '" + std::string(name) + "'";
    else if (!(effective = EffectiveType(entry->type, type)))
        error = Where(path_, offset_) + ": asset '" + entry->name + "' is " + AssetTypeName(entry->type) +
                ", not " + AssetTypeName(type);
    std::uint64_t generation = BundleJobs::Get().generation;
    // Errors known at once still pass through the queue, so the request completes during a later
    // Pump and not before the caller has received it and can set a callback.
    if (!error.empty()) {
        BundleJobs::Get().Run([op, error, generation]() -> std::function<void()> {
            return [op, error, generation] {
                op->error_ = error;
                Debug::LogError(error);
                BundleJobs::Complete(*op, generation);
            };
        });
        return op;
    }
    // The I/O thread works on copies of the entry and source. The completion goes back to the real
    // entry by position, because Cached and Remember derive their key from its address.
    std::size_t position = static_cast<std::size_t>(entry - index_.entries.data());
    AssetType as = *effective;
    std::shared_ptr<Source> source = source_;
    BundleEntry copy = *entry;
    std::uint64_t start = index_.payloadStart + entry->offset;
    BundleJobs::Get().Run([op, self, source, copy, start, position, as, generation]() -> std::function<void()> {
        auto payload = std::make_shared<std::vector<std::uint8_t>>(static_cast<std::size_t>(copy.length));
        auto why = std::make_shared<std::string>();
        bool ok = source->Read(start, payload->size(), payload->data(), *why);
        return [op, self, payload, why, ok, position, as, generation] {
            const BundleEntry& e = self->index_.entries[position];
            std::string failure;
            // Tested before the read result: a bundle unloaded in the meantime fails the request
            // even when its bytes arrived.
            if (!self->loaded_) {
                failure = Where(self->path_, self->offset_) + " was unloaded while '" + e.name + "' was loading";
            } else if (!ok) {
                failure = Where(self->path_, self->offset_) + ": asset '" + e.name + "': " + *why;
            } else if (Ref<Object> cached = self->Cached(e, as)) {
                op->asset_ = cached;
            } else if (Ref<Object> obj = self->Decode(e, as, std::move(*payload), &failure)) {
                op->asset_ = self->Remember(e, as, std::move(obj));
            }
            if (!op->asset_) {
                op->error_ = failure;
                Debug::LogError(failure);
            }
            BundleJobs::Complete(*op, generation);
        };
    });
    return op;
}

// Safe to repeat, as a second call returns at once. Objects already loaded stay usable unless
// `unloadAllLoadedObjects` is set, which destroys those still alive.
void AssetBundle::Unload(bool unloadAllLoadedObjects) {
    if (!loaded_) return;
    loaded_ = false;
    source_.reset();
    std::vector<std::weak_ptr<Object>> objects;
    // Swapped into a local list, so the member is already empty while objects are being destroyed.
    objects.swap(loadedObjects_);
    cache_.clear();
    if (unloadAllLoadedObjects)
        for (auto& weak : objects)
            if (auto obj = weak.lock())
                if (!obj->IsDestroyed()) Object::DestroyImmediate(obj);
    auto& loaded = Loaded();
    loaded.erase(std::remove_if(loaded.begin(), loaded.end(),
                                [this](const std::weak_ptr<AssetBundle>& w) {
                                    auto b = w.lock();
                                    return !b || b.get() == this;
                                }),
                 loaded.end());
}

// Answers strong references in a new list, so callers may unload bundles while walking it.
std::vector<Ref<AssetBundle>> AssetBundle::GetAllLoadedAssetBundles() {
    std::vector<Ref<AssetBundle>> out;
    for (auto& weak : Loaded())
        if (auto b = weak.lock())
            if (b->isLoaded()) out.push_back(b);
    return out;
}

// Searches bundles in load order and matches, without regard to case, either the stem or the full
// name: "levels/Intro.scene" answers to "intro" and to its whole path. The first match decides; if
// it fails to load, later bundles are not tried.
Ref<SceneAsset> AssetBundle::FindScene(std::string_view sceneName) {
    std::string want = Lower(sceneName);
    for (auto& bundle : GetAllLoadedAssetBundles())
        for (const BundleEntry& e : bundle->index_.entries)
            if (e.type == AssetType::Scene && (Lower(Stem(e.name)) == want || Lower(e.name) == want))
                return bundle->LoadAsset<SceneAsset>(e.name);
    return nullptr;
}

void AssetBundle::Pump() { BundleJobs::Get().Pump(); }

// Pumps before looking at the clock, so a timeout of zero still completes whatever is ready. Loads
// started by callbacks count as well and prolong the wait. The deadline is tested between rounds,
// so the call can overrun it by a 20 ms wait plus the time the completions take.
bool AssetBundle::PumpUntilIdle(double timeoutSeconds) {
    auto& jobs = BundleJobs::Get();
    auto deadline = std::chrono::steady_clock::now() +
                    std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(timeoutSeconds));
    for (;;) {
        jobs.Pump();
        if (jobs.pending == 0) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        jobs.Wait(std::chrono::milliseconds(20));
    }
}

}  // namespace virel
