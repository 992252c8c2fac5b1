/*
 * Computes a CRC-32 and an optional SHA-256 over blocks given in order. Feed hashes a block on the
 * spot or posts it to the one worker thread; both ways update the same State, which queued jobs
 * keep alive. Finish waits until no block is pending before it reads the digests. Feed from one
 * thread: the call order is the hashing order, and the length is counted without a lock.
 */
#include "update/StreamDigest.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "update/Crc32.h"
#include "update/FileIO.h"
#include "update/Utility.h"

namespace pravel {

namespace {

// The process's hashing thread: jobs run one at a time in the order given.
class HashWorker {
public:
    static HashWorker& Get() {
        static HashWorker worker;
        return worker;
    }
    void Post(std::function<void()> job) {
        {
            std::lock_guard lock(_mutex);
            _jobs.push_back(std::move(job));
        }
        _wake.notify_one();
    }
    ~HashWorker() {
        {
            std::lock_guard lock(_mutex);
            _stop = true;
        }
        _wake.notify_one();
        if (_thread.joinable()) _thread.join();
    }

private:
    HashWorker() : _thread([this] { Run(); }) {}
    void Run() {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock lock(_mutex);
                _wake.wait(lock, [&] { return _stop || !_jobs.empty(); });
                // Stopping alone does not end the loop: the queue is emptied first, so blocks
                // posted before the shutdown are still hashed.
                if (_jobs.empty()) return;
                job = std::move(_jobs.front());
                _jobs.pop_front();
            }
            // Run without the lock, so Post does not wait for the hashing.
            job();
        }
    }
    std::mutex _mutex;
    std::condition_variable _wake;
    std::deque<std::function<void()>> _jobs;
    bool _stop = false;
    // Declared last, so that the mutex, the queue and the stop flag exist before the thread enters
    // Run.
    std::thread _thread;
};

}  // namespace

struct StreamDigest::State {
    std::mutex mutex;
    std::condition_variable done;
    int pending = 0;
    bool failed = false;
    bool withSha = true;
    Sha256 sha;
    std::uint32_t crc = CRC32::DefaultSeed;
    std::vector<std::vector<std::uint8_t>> spare;  // hashed blocks, memory kept

    void Hash(const std::uint8_t* data, std::size_t size) {
        try {
            if (withSha) sha.Update(data, size);
            crc = CRC32::Update(crc, data, size);
        } catch (...) {
            // An exception leaving the worker thread would end the process, so it becomes a flag,
            // for which Finish returns value-initialized digests.
            failed = true;
        }
    }
};

StreamDigest::StreamDigest(bool background, bool sha256)
    : _state(std::make_shared<State>()), _background(background) {
    _state->withSha = sha256;
}

StreamDigest::~StreamDigest() = default;  // queued blocks keep the state alive

void StreamDigest::Feed(std::vector<std::uint8_t> block) {
    if (block.empty()) return;
    _length += static_cast<std::int64_t>(block.size());
    if (!_background) {
        _state->Hash(block.data(), block.size());
        block.clear();
        _state->spare.push_back(std::move(block));
        return;
    }
    {
        std::lock_guard lock(_state->mutex);
        ++_state->pending;
    }
    HashWorker::Get().Post([state = _state, block = std::move(block)]() mutable {
        state->Hash(block.data(), block.size());
        {
            std::lock_guard lock(state->mutex);
            --state->pending;
            // At most four buffers are kept here; a further one is freed with its job, which
            // bounds the idle memory.
            if (state->spare.size() < 4) {
                block.clear();
                state->spare.push_back(std::move(block));
            }
        }
        state->done.notify_all();
    });
}

std::vector<std::uint8_t> StreamDigest::TakeBuffer() {
    std::lock_guard lock(_state->mutex);
    if (_state->spare.empty()) return {};
    // (A stream hashed as it is fed keeps at most the one buffer.)
    std::vector<std::uint8_t> buffer = std::move(_state->spare.back());
    _state->spare.pop_back();
    return buffer;
}

void StreamDigest::FeedFile(const std::filesystem::path& path, std::int64_t length) {
    File file = File::OpenRead(path);
    constexpr std::size_t kBlock = 1u << 20;
    while (length > 0) {
        // The last block is cut to what is left: 2.5 MiB are fed as 1, 1 and 0.5 MiB.
        std::vector<std::uint8_t> block(static_cast<std::size_t>(std::min<std::int64_t>(length, kBlock)));
        file.ReadExact(block.data(), block.size());
        length -= static_cast<std::int64_t>(block.size());
        Feed(std::move(block));
    }
}

FileDigests StreamDigest::Finish() {
    std::unique_lock lock(_state->mutex);
    // The worker lowers `pending` under this mutex after it has hashed the block, so at zero its
    // writes to `sha` and `crc` are visible here, although the hashing itself takes no lock.
    _state->done.wait(lock, [&] { return _state->pending == 0; });
    if (_state->failed) return {};
    return {Utility::CrcText(~_state->crc), _state->withSha ? _state->sha.Final() : std::string()};
}

}  // namespace pravel
