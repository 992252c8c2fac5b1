#pragma once
// A structural check of a CLI assembly image before Mono sees it.
//
// Mono trusts the metadata of an image it opens: an image whose bytes were
// damaged (a few garbled cipher blocks of an encrypted assembly) is accepted
// and then aborts the process on an assertion the first time a class of it is
// touched, and this build of Mono has no metadata verifier to turn on. The
// check walks what Mono later relies on without checking: the PE and CLI
// headers, the metadata root and its streams, every row of every table (heap
// offsets, table and coded indices, list ranges, parent chains) and the
// method bodies, so damage anywhere is either refused here or harmless.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace Quillan::Interp {

struct ImageCheckResult {
    enum class Kind {
        Ok,
        NotAnImage,  // no PE/CLI image at all: most likely decrypted with a wrong key
        Damaged,     // a PE/CLI image whose structure does not hold
    };
    Kind kind = Kind::Ok;
    std::string problem;  // what does not hold, naming the place (empty when Ok)
    explicit operator bool() const { return kind == Kind::Ok; }
};

ImageCheckResult CheckAssemblyImage(std::span<const std::uint8_t> image);

// Where the metadata stream `name` ("#~", "#Blob", ...) lies in the file:
// offset and size; none when the headers do not lead to it.
struct StreamPlace {
    std::size_t offset = 0, size = 0;
};
std::optional<StreamPlace> FindMetadataStream(std::span<const std::uint8_t> image, std::string_view name);

}  // namespace Quillan::Interp

