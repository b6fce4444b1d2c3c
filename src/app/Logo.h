#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace vantor {

// A decoded image, 8-bit RGBA, rows top to bottom.
struct RgbaImage {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels; // width * height * 4 bytes
    bool valid() const { return width > 0 && height > 0; }
};

// Decodes a PNG file with libpng; an empty image when the file is missing or bad.
RgbaImage LoadPngImage(const std::string& path);

} // namespace vantor
