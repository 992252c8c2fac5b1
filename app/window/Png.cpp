/*
 * Converts between RgbImage and PNG bytes, with zlib doing the compression and checksums. WritePng
 * filters the rows, packs them and wraps the result in chunks before replacing the target file.
 * ReadPng goes the other way: it walks the chunks, joins the image data, inflates it and undoes
 * the row filters. Both report failure through the returned text, where empty means success.
 */
#include "app/window/Png.h"

#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include "engine/io/AtomicFile.h"

namespace Quillan::Frontend {

namespace {

constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
// Large enough for any screen; a file announcing more is refused before allocating.
constexpr std::uint32_t kMaxSide = 16384;

// PNG integers are stored with the highest byte first, whatever the machine's byte order.
void Put32(std::string& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((v >> shift) & 0xFF);
}

// The bytes are widened before shifting; as a plain int, a first byte of 0x80 or more would run
// into the sign bit.
std::uint32_t Get32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

// The length counts the data alone, while the checksum covers type and data. A chunk therefore
// takes 12 bytes beyond its data, the figure ReadPng steps by.
void Chunk(std::string& out, const char type[4], const std::string& data) {
    Put32(out, static_cast<std::uint32_t>(data.size()));
    std::string body(type, 4);
    body += data;
    out += body;
    Put32(out, static_cast<std::uint32_t>(
                   crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
}

// Picks the neighbour (left, above, upper left) closest to a + b - c. For 50, 60, 50 the estimate
// is 60, so b wins. Ties go to a, then b; another order would decode wrong pixels.
int Paeth(int a, int b, int c) {
    int p = a + b - c;
    int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    if (pa <= pb && pa <= pc) return a;
    return pb <= pc ? b : c;
}

}  // namespace

std::string WritePng(const std::string& path, const RgbImage& image) {
    if (image.width <= 0 || image.height <= 0 ||
        image.pixels.size() != static_cast<size_t>(image.width) * image.height * 3)
        return "cannot write " + path + ": the image is empty or of the wrong size";
    // Each row with the "up" filter: screens repeat rows, which compresses well.
    size_t stride = static_cast<size_t>(image.width) * 3;
    // One extra byte per row holds the row's filter number.
    std::vector<std::uint8_t> raw((stride + 1) * image.height);
    for (int y = 0; y < image.height; ++y) {
        std::uint8_t* row = &raw[(stride + 1) * y];
        row[0] = y == 0 ? 0 : 2;
        const std::uint8_t* cur = &image.pixels[stride * y];
        // Differences wrap modulo 256, and the reader's sum wraps back: 10 below 250 is stored as
        // 16, and 16 + 250 = 266 is cut to 10.
        for (size_t i = 0; i < stride; ++i)
            row[1 + i] = y == 0 ? cur[i] : static_cast<std::uint8_t>(cur[i] - cur[i - stride]);
    }
    // Starts as the worst-case size; compress2 replaces it with the real one, to which the buffer
    // is then cut.
    uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
    std::string packed(packedSize, '\0');
    if (compress2(reinterpret_cast<Bytef*>(packed.data()), &packedSize, raw.data(), static_cast<uLong>(raw.size()),
                  6) != Z_OK)
        return "cannot write " + path + ": compression failed";
    packed.resize(packedSize);

    std::string file(reinterpret_cast<const char*>(kSignature), 8);
    std::string header;
    Put32(header, static_cast<std::uint32_t>(image.width));
    Put32(header, static_cast<std::uint32_t>(image.height));
    // The explicit length keeps the zero bytes, at which a plain C string would end. With two
    // 4-byte sides, the header comes to 13 bytes.
    header += std::string("\x08\x02\x00\x00\x00", 5);  // 8 bits, RGB, deflate, filters, no interlace
    Chunk(file, "IHDR", header);
    Chunk(file, "IDAT", packed);
    Chunk(file, "IEND", "");

    try {
        // A screenshot can be taken again: replaced whole, not flushed.
        virel::WriteFileAtomically(path, file, virel::Durability::Fast);
    } catch (const virel::FileWriteError& e) {
        return e.what();
    }
    return {};
}

std::string ReadPng(const std::string& path, RgbImage& image) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return "cannot read " + path;
    std::vector<std::uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto bad = [&](const std::string& why) { return path + " is not a PNG this reader takes: " + why; };
    if (file.size() < 8 || std::memcmp(file.data(), kSignature, 8) != 0) return bad("no PNG signature");
    std::uint32_t width = 0, height = 0;
    int channels = 0;
    std::vector<std::uint8_t> packed;
    size_t pos = 8;
    bool ended = false;
    while (!ended) {
        // pos never exceeds the file size, because the next check bounds each step, so this
        // unsigned subtraction cannot wrap. A file without an end chunk stops here too.
        if (file.size() - pos < 12) return bad("a chunk is cut short at byte " + std::to_string(pos));
        std::uint32_t length = Get32(&file[pos]);
        // Compared with what is left rather than added to pos, so a huge length cannot overflow
        // the sum.
        if (length > file.size() - pos - 12) return bad("a chunk runs past the end at byte " + std::to_string(pos));
        std::string type(reinterpret_cast<const char*>(&file[pos + 4]), 4);
        const std::uint8_t* data = &file[pos + 8];
        if (type == "IHDR") {
            if (length != 13) return bad("the header has the wrong length");
            width = Get32(data);
            height = Get32(data + 4);
            if (data[8] != 8 || (data[9] != 2 && data[9] != 6) || data[12] != 0)
                return bad("only 8-bit RGB or RGBA without interlacing");
            channels = data[9] == 2 ? 3 : 4;
            if (width == 0 || height == 0 || width > kMaxSide || height > kMaxSide) return bad("impossible size");
        } else if (type == "IDAT") {
            // Image data may be split over several chunks that form one compressed stream, so it
            // is joined before inflating.
            packed.insert(packed.end(), data, data + length);
        } else if (type == "IEND") {
            ended = true;
        }
        pos += 12 + length;
    }
    if (!channels) return bad("no header");
    size_t stride = static_cast<size_t>(width) * channels;
    // At the largest size, 16384 RGBA rows of 65537 bytes make 1,073,758,208 bytes, which still
    // fits a 32-bit uLongf.
    std::vector<std::uint8_t> raw((stride + 1) * height);
    uLongf rawSize = static_cast<uLongf>(raw.size());
    if (uncompress(raw.data(), &rawSize, packed.data(), static_cast<uLong>(packed.size())) != Z_OK ||
        rawSize != raw.size())
        return bad("the image data does not inflate to its size");
    // The zeros stand for the row above the first one.
    std::vector<std::uint8_t> prev(stride, 0), cur(stride);
    image.width = static_cast<int>(width);
    image.height = static_cast<int>(height);
    image.pixels.assign(static_cast<size_t>(width) * height * 3, 0);
    for (std::uint32_t y = 0; y < height; ++y) {
        const std::uint8_t* row = &raw[(stride + 1) * y];
        int filter = row[0];
        for (size_t i = 0; i < stride; ++i) {
            // Left means the same channel of the previous pixel, 3 or 4 bytes back; the first
            // pixel has zeros there.
            int a = i >= static_cast<size_t>(channels) ? cur[i - channels] : 0;
            int b = prev[i];
            int c = i >= static_cast<size_t>(channels) ? prev[i - channels] : 0;
            int v = row[1 + i];
            switch (filter) {
                case 0: break;
                case 1: v += a; break;
                case 2: v += b; break;
                case 3: v += (a + b) / 2; break;
                case 4: v += Paeth(a, b, c); break;
                default: return bad("unknown row filter " + std::to_string(filter));
            }
            cur[i] = static_cast<std::uint8_t>(v);
        }
        // Copies three bytes per pixel, which leaves out the alpha of RGBA rows.
        for (std::uint32_t x = 0; x < width; ++x)
            std::memcpy(&image.pixels[(static_cast<size_t>(y) * width + x) * 3], &cur[x * channels], 3);
        // The finished row becomes the one above. The new cur holds old bytes, but each is
        // overwritten before it is read.
        std::swap(prev, cur);
    }
    return {};
}

}  // namespace Quillan::Frontend
