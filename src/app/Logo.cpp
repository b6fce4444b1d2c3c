#include "app/Logo.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>

namespace vantor {

namespace {

// The logo is 152 x 45; anything far bigger is a broken or hostile file, and refusing
// it up front keeps a crafted header from asking for gigabytes.
constexpr png_uint_32 kMaxSide = 4096;

// libpng reports through stderr by default; a bad logo only means "no logo".
[[noreturn]] void QuietError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void QuietWarning(png_structp, png_const_charp) {}

// libpng leaves by longjmp on errors. The two functions holding a setjmp keep only
// trivially destructible locals, so the jump never skips a C++ destructor; the caller
// owns every resource and frees it on both paths.
bool ReadHeader(png_structp png, png_infop info, std::FILE* file, png_uint_32* width, png_uint_32* height) {
    if (setjmp(png_jmpbuf(png)))
        return false;

    png_init_io(png, file);
    png_set_sig_bytes(png, 8);
    png_set_user_limits(png, kMaxSide, kMaxSide);
    png_read_info(png, info);

    const png_byte colorType = png_get_color_type(png, info);
    png_set_expand(png); // palette and small grey to 8 bits, tRNS to alpha
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    if ((colorType & PNG_COLOR_MASK_ALPHA) == 0 && png_get_valid(png, info, PNG_INFO_tRNS) == 0)
        png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);

    *width = png_get_image_width(png, info);
    *height = png_get_image_height(png, info);
    return png_get_bit_depth(png, info) == 8 && png_get_channels(png, info) == 4 &&
           png_get_rowbytes(png, info) == static_cast<size_t>(*width) * 4;
}

bool ReadRows(png_structp png, png_infop info, png_bytepp rows) {
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_read_image(png, rows);
    png_read_end(png, info);
    return true;
}

struct Decoder {
    std::FILE* file = nullptr;
    png_structp png = nullptr;
    png_infop info = nullptr;
    Decoder() = default;
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;
    ~Decoder() {
        if (png)
            png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
        if (file)
            std::fclose(file);
    }
};

} // namespace

RgbaImage LoadPngImage(const std::string& path) {
    Decoder d;
    d.file = std::fopen(path.c_str(), "rb");
    if (!d.file)
        return {};

    png_byte signature[8];
    if (std::fread(signature, 1, sizeof signature, d.file) != sizeof signature ||
        png_sig_cmp(signature, 0, sizeof signature) != 0)
        return {};

    d.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, QuietError, QuietWarning);
    if (!d.png)
        return {};
    d.info = png_create_info_struct(d.png);
    if (!d.info)
        return {};

    png_uint_32 width = 0;
    png_uint_32 height = 0;
    if (!ReadHeader(d.png, d.info, d.file, &width, &height))
        return {};
    if (width == 0 || height == 0 || width > kMaxSide || height > kMaxSide)
        return {};

    RgbaImage image;
    image.width = static_cast<int>(width);
    image.height = static_cast<int>(height);
    image.pixels.resize(static_cast<size_t>(width) * height * 4);
    std::vector<png_bytep> rows(height);
    for (png_uint_32 y = 0; y < height; ++y)
        rows[y] = image.pixels.data() + static_cast<size_t>(y) * width * 4;

    if (!ReadRows(d.png, d.info, rows.data()))
        return {};
    return image;
}

} // namespace vantor
