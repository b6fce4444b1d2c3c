/*
 * Checks that LoadPngImage turns PNG files of several layouts into 8-bit RGBA pixels. The pixels
 * are stored row by row from the top, four bytes per pixel. The checks cover width, height, buffer
 * size and the colour of the first and last pixel. The LogoBadFile fixture makes a fresh temporary
 * folder for each test and writes hand-built or damaged bytes into it. Every missing, cut,
 * corrupted, header-only or oversized input must come back as an image whose valid() is false.
 */
#include "app/Logo.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace vantor {
namespace {

namespace fs = std::filesystem;

// Paths are built from the source tree, so the tests find the logo and the data files wherever
// they are run from.
const std::string kSource = VANTOR_SOURCE_DIR;
const std::string kLogo = kSource + "/assets/prog_logo3.png";

using Rgba = std::array<uint8_t, 4>;

// Row-major offset, four bytes per pixel, with no bounds check, so callers assert the buffer size
// first. For the logo's last pixel (151, 44): (44*152 + 151)*4 = 27356, the last four of 27360
// bytes.
Rgba PixelAt(const RgbaImage& image, int x, int y) {
    const size_t at = (static_cast<size_t>(y) * static_cast<size_t>(image.width) + static_cast<size_t>(x)) * 4;
    return {image.pixels[at], image.pixels[at + 1], image.pixels[at + 2], image.pixels[at + 3]};
}

// A file that cannot be opened yields an empty string, which the size assertion in
// NoImageAndNoCrash then rejects.
std::string BytesOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(Logo, DecodesTheProgramLogo) {
    const RgbaImage image = LoadPngImage(kLogo);
    ASSERT_TRUE(image.valid());
    EXPECT_EQ(image.width, 152);
    EXPECT_EQ(image.height, 45);
    ASSERT_EQ(image.pixels.size(), 152u * 45u * 4u);
    // Dark background at the top, the orange bar along the bottom: rows run top to bottom.
    EXPECT_EQ(PixelAt(image, 0, 0), (Rgba{0x20, 0x24, 0x2B, 0xFF}));
    EXPECT_EQ(PixelAt(image, 151, 44), (Rgba{0xF2, 0x8C, 0x28, 0xFF}));
}

TEST(Logo, EveryPngLayoutComesOutAsEightBitRgba) {
    struct Case {
        const char* file;
        int width;
        int height;
        Rgba first;
        Rgba last;
    };
    const Case cases[] = {
        {"gray1.png", 3, 2, {255, 255, 255, 255}, {255, 255, 255, 255}},
        {"gray8.png", 3, 2, {128, 128, 128, 255}, {128, 128, 128, 255}},
        {"grayalpha.png", 3, 2, {64, 64, 64, 128}, {64, 64, 64, 128}},
        {"rgb16.png", 3, 2, {0x12, 0x34, 0x56, 255}, {0x12, 0x34, 0x56, 255}},
        {"interlaced.png", 3, 2, {200, 100, 50, 255}, {200, 100, 50, 255}},
        {"palette.png", 3, 2, {255, 0, 0, 255}, {255, 0, 0, 255}},
        {"palette_trns.png", 2, 1, {255, 0, 0, 255}, {0, 0, 0, 0}},
        {"wide4096.png", 4096, 1, {0, 0, 0, 255}, {0, 0, 0, 255}},
    };
    for (const Case& c : cases) {
        const RgbaImage image = LoadPngImage(kSource + "/tests/unit/data/" + c.file);
        ASSERT_TRUE(image.valid()) << c.file;
        EXPECT_EQ(image.width, c.width) << c.file;
        EXPECT_EQ(image.height, c.height) << c.file;
        ASSERT_EQ(image.pixels.size(), static_cast<size_t>(c.width * c.height * 4)) << c.file;
        EXPECT_EQ(PixelAt(image, 0, 0), c.first) << c.file;
        EXPECT_EQ(PixelAt(image, c.width - 1, c.height - 1), c.last) << c.file;
    }
}

// Bitwise, reflected CRC over the bytes. The mask 0u - (crc & 1u) is all ones only when the low
// bit is set, so the polynomial is folded in only then.
uint32_t Crc32(const std::string& bytes) {
    uint32_t crc = 0xFFFFFFFFu;
    for (const char ch : bytes) {
        crc ^= static_cast<uint8_t>(ch);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

std::string BigEndian(uint32_t v) {
    return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}

// A PNG that holds only a well-formed header: decoding must stop before any pixel.
std::string HeaderOnly(uint32_t width, uint32_t height) {
    // The length field 13 counts the body after the "IHDR" tag: 4 bytes of width, 4 of height and
    // the 5 literal bytes.
    const std::string body = "IHDR" + BigEndian(width) + BigEndian(height) + std::string("\x08\x06\x00\x00\x00", 5);
    // The checksum covers the tag and data, so the header is well-formed and only the missing
    // pixel data can make decoding fail.
    return "\x89PNG\r\n\x1A\n" + BigEndian(13) + body + BigEndian(Crc32(body));
}

class LogoBadFile : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "vantor-logo-XXXXXX").string();
        // mkdtemp replaces the XXXXXX in the buffer in place, so dir_ is copied from pattern only
        // after the call.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    RgbaImage decode(const std::string& bytes) const {
        const std::string path = (dir_ / "bad.png").string();
        // The temporary stream is closed at the end of this statement, so the whole file is
        // written before LoadPngImage opens it.
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
        return LoadPngImage(path);
    }
    fs::path dir_;
};

TEST_F(LogoBadFile, NoImageAndNoCrash) {
    EXPECT_FALSE(LoadPngImage((dir_ / "missing.png").string()).valid());
    EXPECT_FALSE(LoadPngImage(dir_.string()).valid());

    const std::string logo = BytesOf(kLogo);
    ASSERT_GT(logo.size(), 100u);
    // 0 and 7 stop inside the 8-byte signature, and 8 keeps only the signature. 33 = 8 + 4 + 4 +
    // 13 + 4 ends exactly after the header chunk's checksum.
    for (const size_t keep : {size_t{0}, size_t{7}, size_t{8}, size_t{20}, size_t{33}, size_t{60}, logo.size() / 2,
                              logo.size() - 13, logo.size() - 1})
        EXPECT_FALSE(decode(logo.substr(0, keep)).valid()) << "cut to " << keep << " bytes";

    std::string flipped = logo;
    const size_t idat = flipped.find("IDAT");
    ASSERT_NE(idat, std::string::npos);
    // Any nonzero XOR changes the byte 20 past the first "IDAT" tag, inside the compressed pixel
    // data.
    flipped[idat + 20] = static_cast<char>(flipped[idat + 20] ^ 0x5A);
    EXPECT_FALSE(decode(flipped).valid()) << "damaged pixel data";

    std::string noise(4096, '\0');
    // A fixed seed gives the same 4096 noise bytes on every run, so a failure repeats.
    uint32_t state = 12345;
    for (char& c : noise) {
        state = state * 1103515245u + 12345u;
        c = static_cast<char>(state >> 24);
    }
    EXPECT_FALSE(decode(noise).valid());
    EXPECT_FALSE(decode(logo.substr(0, 8) + noise).valid()) << "signature followed by noise";

    EXPECT_FALSE(decode(HeaderOnly(152, 45)).valid()) << "no pixel data";
    EXPECT_FALSE(decode(HeaderOnly(0, 45)).valid());
    EXPECT_FALSE(decode(HeaderOnly(0xFFFFFFFFu, 0xFFFFFFFFu)).valid());

    // Well-formed but larger than any logo: refused rather than allocated.
    EXPECT_FALSE(LoadPngImage(kSource + "/tests/unit/data/wide4097.png").valid());
    // wide4096.png decodes in the layout test, so the size limit lies between 4096 and 4097 pixels
    // per side.
    EXPECT_FALSE(LoadPngImage(kSource + "/tests/unit/data/tall4097.png").valid());
}

} // namespace
} // namespace vantor
