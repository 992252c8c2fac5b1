#pragma once
// CRC-32 and SHA-256 of a file while it is being written, so a download of
// signed content is verified without reading its file again. A large stream
// is hashed in the background: the writer hands each block over and goes on,
// and one worker thread of the process hashes the blocks of every such
// stream in the order they were given, overlapping the transfer. A small one
// is hashed as it is fed (a hand-over would cost more than the hashing).

#include <cstdint>
#include <memory>
#include <vector>

#include "update/Sha256.h"

namespace pravel {

class StreamDigest {
public:
    // Without `sha256` only the CRC-32 is computed (unsigned content).
    explicit StreamDigest(bool background, bool sha256 = true);
    ~StreamDigest();
    StreamDigest(const StreamDigest&) = delete;
    StreamDigest& operator=(const StreamDigest&) = delete;

    // Hashes `block` after every block given before it (asynchronously).
    void Feed(std::vector<std::uint8_t> block);
    // An empty buffer to fill for the next Feed: one whose block has been
    // hashed (its memory kept), so a long stream reuses a few buffers.
    std::vector<std::uint8_t> TakeBuffer();
    // Hashes the first `length` bytes of the file at `path` now (a resumed
    // download's bytes on disk); IOException when it is shorter.
    void FeedFile(const std::filesystem::path& path, std::int64_t length);
    // Bytes given so far.
    std::int64_t length() const { return _length; }
    // Waits for the given blocks and returns the digests of all of them.
    FileDigests Finish();

private:
    struct State;
    std::shared_ptr<State> _state;
    std::int64_t _length = 0;
    bool _background;
};

}  // namespace pravel
