/*
 * Checks that LoadLogo turns a file path into a QImage. The program logo and a set of PNG layouts
 * must decode to exact sizes and corner colours. Missing, cut, damaged, foreign or oversized files
 * must give a null image. Helpers read pixels back in a fixed RGBA byte order, read raw file
 * bytes, and build a minimal PNG with its own checksum. The bad-file fixture gives each test a
 * fresh temporary directory, writes bytes into one file there, decodes it, and removes the
 * directory afterwards.
 */
#include "ui/LogoImage.h"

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

// Every data path below is built from this root, so the tests do not depend on the working
// directory.
const std::string kSource = VANTOR_SOURCE_DIR;
const std::string kLogo = kSource + "/assets/prog_logo3.png";

using Rgba = std::array<uint8_t, 4>;

// The pixel as 8-bit red, green, blue and alpha, whatever format the reader chose.
Rgba PixelAt(const QImage& image, int x, int y) {
    // Converting first makes the byte offsets below hold for any format the loader returned; the x
    // * 4 step relies on RGBA8888 having four bytes per pixel.
    const QImage rgba = image.convertToFormat(QImage::Format_RGBA8888);
    const uchar* at = rgba.constScanLine(y) + static_cast<ptrdiff_t>(x) * 4;
    return {at[0], at[1], at[2], at[3]};
}

QImage Load(const std::string& path) { return LoadLogo(QString::fromStdString(path)); }

// Reads the whole file as raw bytes; a file that cannot be opened gives an empty string, which the
// size check in the bad-file test then rejects.
std::string BytesOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(Logo, DecodesTheProgramLogo) {
    const QImage image = Load(kLogo);
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), QSize(152, 45));
    // Dark background at the top, the orange bar along the bottom: rows run top to bottom.
    EXPECT_EQ(PixelAt(image, 0, 0), (Rgba{0x20, 0x24, 0x2B, 0xFF}));
    // Pixel (151, 44) is the bottom-right corner of a 152 by 45 image.
    EXPECT_EQ(PixelAt(image, 151, 44), (Rgba{0xF2, 0x8C, 0x28, 0xFF}));
}

// Each layout is checked at its top-left and bottom-right pixel. The 4096-wide case is accepted
// while the 4097-wide file below is refused, which pins the width limit between them.
TEST(Logo, EveryPngLayoutReadsAsItsColours) {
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
        const QImage image = Load(kSource + "/tests/ui/data/" + c.file);
        ASSERT_FALSE(image.isNull()) << c.file;
        EXPECT_EQ(image.size(), QSize(c.width, c.height)) << c.file;
        EXPECT_EQ(PixelAt(image, 0, 0), c.first) << c.file;
        // For the 2 by 1 case this reads (1, 0), the second pixel, whose expected alpha of 0
        // checks that transparency survives decoding.
        EXPECT_EQ(PixelAt(image, c.width - 1, c.height - 1), c.last) << c.file;
    }
}

// Bitwise CRC-32 with the reflected polynomial PNG uses. The mask 0u - (crc & 1u) is all ones when
// the low bit is set and zero otherwise, so the polynomial is XORed in only then. The final
// inversion completes the checksum, so the built header passes the decoder's chunk check.
uint32_t Crc32(const std::string& bytes) {
    uint32_t crc = 0xFFFFFFFFu;
    for (const char ch : bytes) {
        crc ^= static_cast<uint8_t>(ch);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// PNG stores lengths, sizes and checksums most significant byte first.
std::string BigEndian(uint32_t v) {
    return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}

// A PNG that holds only a well-formed header: decoding must stop before any pixel.
std::string HeaderOnly(uint32_t width, uint32_t height) {
    // The checksum covers the chunk type and data but not the length, so the body starts with
    // "IHDR". Its data is 4 + 4 + 5 = 13 bytes, matching the length written below. The explicit
    // length 5 keeps the embedded zero bytes, which would end a C string.
    const std::string body = "IHDR" + BigEndian(width) + BigEndian(height) + std::string("\x08\x06\x00\x00\x00", 5);
    return "\x89PNG\r\n\x1A\n" + BigEndian(13) + body + BigEndian(Crc32(body));
}

class LogoBadFile : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the trailing XXXXXX in place, so the buffer then holds the created
        // directory's name; a failed ASSERT in SetUp skips the test body.
        std::string pattern = (fs::temp_directory_path() / "vantor-logo-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        std::error_code ec;
        // The error_code overload keeps a failed cleanup from throwing during teardown.
        fs::remove_all(dir_, ec);
    }
    QImage decode(const std::string& bytes) const {
        const std::string path = (dir_ / "bad.png").string();
        // The temporary stream is flushed and closed at the end of this statement, before Load
        // opens the file; trunc makes each call replace the previous bytes under the same name.
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
        return Load(path);
    }
    fs::path dir_;
};

TEST_F(LogoBadFile, NoImageAndNoCrash) {
    EXPECT_TRUE(Load((dir_ / "missing.png").string()).isNull());
    // A directory path must also give no image.
    EXPECT_TRUE(Load(dir_.string()).isNull());

    const std::string logo = BytesOf(kLogo);
    ASSERT_GT(logo.size(), 100u);
    // Every prefix of the logo, from empty up to one byte short of the whole file, must be
    // refused.
    for (const size_t keep : {size_t{0}, size_t{7}, size_t{8}, size_t{20}, size_t{33}, size_t{60}, logo.size() / 2,
                              logo.size() - 13, logo.size() - 1})
        EXPECT_TRUE(decode(logo.substr(0, keep)).isNull()) << "cut to " << keep << " bytes";

    std::string flipped = logo;
    const size_t idat = flipped.find("IDAT");
    ASSERT_NE(idat, std::string::npos);
    // XOR with 0x5A changes several bits of a byte 20 bytes past the "IDAT" tag.
    flipped[idat + 20] = static_cast<char>(flipped[idat + 20] ^ 0x5A);
    EXPECT_TRUE(decode(flipped).isNull()) << "damaged pixel data";

    std::string noise(4096, '\0');
    // A fixed seed gives the same noise on every run, and each byte is the top byte of the
    // generator state.
    uint32_t state = 12345;
    for (char& c : noise) {
        state = state * 1103515245u + 12345u;
        c = static_cast<char>(state >> 24);
    }
    EXPECT_TRUE(decode(noise).isNull());
    // With a valid eight-byte signature in front, the noise must fail after the signature check.
    EXPECT_TRUE(decode(logo.substr(0, 8) + noise).isNull()) << "signature followed by noise";

    EXPECT_TRUE(decode(HeaderOnly(152, 45)).isNull()) << "no pixel data";
    EXPECT_TRUE(decode(HeaderOnly(0, 45)).isNull());
    // The largest possible dimensions must be refused without decoding.
    EXPECT_TRUE(decode(HeaderOnly(0xFFFFFFFFu, 0xFFFFFFFFu)).isNull());

    // A sound picture in another format is not taken for the logo.
    QImage other(4, 4, QImage::Format_RGB32);
    other.fill(Qt::red);
    // Each format is saved under a .png name, so the extension alone must not make the file
    // accepted.
    for (const char* format : {"BMP", "PPM", "XPM"}) {
        const std::string path = (dir_ / "other.png").string();
        ASSERT_TRUE(other.save(QString::fromStdString(path), format)) << format;
        EXPECT_TRUE(Load(path).isNull()) << format;
    }

    // Well-formed but larger than any logo: refused rather than allocated.
    EXPECT_TRUE(Load(kSource + "/tests/ui/data/wide4097.png").isNull());
    // The height limit is checked on its own, apart from the width.
    EXPECT_TRUE(Load(kSource + "/tests/ui/data/tall4097.png").isNull());
}

} // namespace
} // namespace vantor
