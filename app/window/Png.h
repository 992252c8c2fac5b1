#pragma once
// PNG files of 8-bit RGB images: the window's screenshots, and reading them
// back (tests and tools look at what a run showed).

#include <cstdint>
#include <string>
#include <vector>

namespace Quillan::Frontend {

struct RgbImage {
    int width = 0, height = 0;
    std::vector<std::uint8_t> pixels;  // rows top to bottom, 3 bytes a pixel
    const std::uint8_t* at(int x, int y) const { return &pixels[(static_cast<size_t>(y) * width + x) * 3]; }
};

// Writes the image through a temporary file renamed into place, so a reader
// never sees half a file. Returns an error text naming the file, or empty.
std::string WritePng(const std::string& path, const RgbImage& image);

// Reads an 8-bit, non-interlaced PNG of colour type RGB or RGBA (alpha is
// dropped). Returns an error text naming the file, or empty.
std::string ReadPng(const std::string& path, RgbImage& image);

}  // namespace Quillan::Frontend
