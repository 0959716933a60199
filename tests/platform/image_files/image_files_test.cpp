#include "platform/image_files.h"

#include <gtest/gtest.h>

#include <QColorSpace>
#include <QImage>
#include <png.h>

#include <filesystem>
#include <cmath>
#include <fstream>
#include <iterator>

#include "platform/files.h"
#include "support/images.h"
#include "support/png_fixtures.h"

namespace quillane {
namespace {

namespace fs = std::filesystem;

class ImageFiles : public testing::Test {
protected:
    void SetUp() override { dir = test::temporaryDirectory(); }
    void TearDown() override { fs::remove_all(dir); }
    std::string dir;

    std::vector<std::uint8_t> decode(const std::string& path) {
        auto image = image_files::open(path);
        EXPECT_NE(image, nullptr);
        if (!image) return {};
        std::vector<std::uint8_t> buffer(std::size_t(image->width()) * image->height() * 4);
        EXPECT_TRUE(image->draw(buffer));
        return buffer;
    }
};

TEST_F(ImageFiles, DecodesToPremultipliedSrgbOverTransparentBlack) {
    QImage p3(2, 1, QImage::Format_ARGB32);
    p3.setPixel(0, 0, qRgba(200, 60, 40, 255));
    p3.setPixel(1, 0, qRgba(255, 100, 0, 128));
    p3.setColorSpace(QColorSpace::DisplayP3);
    const std::string path = dir + "/p3.png";
    ASSERT_TRUE(p3.save(QString::fromStdString(path)));

    QImage expected = p3.convertedToColorSpace(QColorSpace::SRgb).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const auto* row = expected.constScanLine(0);
    const auto decoded = decode(path);
    for (int i = 0; i < 8; ++i) EXPECT_NEAR(decoded[i], row[i], 1) << i;
    // The profile was applied: P3 red is redder than any sRGB red can show.
    EXPECT_NE(decoded[2], 200);
    // Half-transparent: every channel is scaled by its alpha.
    EXPECT_EQ(decoded[7], 128);
    EXPECT_LE(decoded[6], 128);
}

// Premultiplied blue, green, red, alpha of one 16-bit straight sample set.
std::vector<std::uint8_t> premultipliedBgra(std::uint16_t r, std::uint16_t g, std::uint16_t b, std::uint16_t a) {
    const auto byte = [&](std::uint16_t v) { return std::uint8_t(std::lround(double(v) * a / 65535.0 / 65535.0 * 255.0)); };
    return {byte(b), byte(g), byte(r), std::uint8_t(std::lround(a / 257.0))};
}

TEST_F(ImageFiles, SixteenBitColourKeysMakeOnlyTheirOwnColourTransparent) {
    // The second pixel differs from the key only in the low bytes of its samples.
    test::PngFixture rgb{3, 1, 16, PNG_COLOR_TYPE_RGB, {0x1234, 0x5678, 0x9ABC, 0x12FF, 0x5601, 0x9A00, 0xFFFF, 0x8080, 0x0000}};
    rgb.transparent = {0x1234, 0x5678, 0x9ABC};
    test::PngFixture grey{2, 1, 16, PNG_COLOR_TYPE_GRAY, {0x4000, 0x40FF}};
    grey.transparent = {0x4000, 0, 0};
    test::writePngFixture(rgb, dir + "/rgb16.png");
    test::writePngFixture(grey, dir + "/grey16.png");

    std::vector<std::uint8_t> expectedRgb{0, 0, 0, 0};
    for (const auto& pixel : {premultipliedBgra(0x12FF, 0x5601, 0x9A00, 0xFFFF), premultipliedBgra(0xFFFF, 0x8080, 0, 0xFFFF)})
        expectedRgb.insert(expectedRgb.end(), pixel.begin(), pixel.end());
    EXPECT_EQ(decode(dir + "/rgb16.png"), expectedRgb);
    std::vector<std::uint8_t> expectedGrey{0, 0, 0, 0};
    const auto opaque = premultipliedBgra(0x40FF, 0x40FF, 0x40FF, 0xFFFF);
    expectedGrey.insert(expectedGrey.end(), opaque.begin(), opaque.end());
    EXPECT_EQ(decode(dir + "/grey16.png"), expectedGrey);
}

TEST_F(ImageFiles, EveryColourTypeDecodesAsQtDecodesIt) {
    std::vector<std::uint16_t> samples(13 * 7 * 4);
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = std::uint16_t(i * 2654435761u >> 7);
    const auto bytes = [&] {
        auto s = samples;
        for (auto& v : s) v &= 0xFF;
        return s;
    }();
    struct Case {
        const char* name;
        test::PngFixture fixture;
    };
    std::vector<Case> cases{
        {"grey", {13, 7, 8, PNG_COLOR_TYPE_GRAY, bytes}},
        {"grey and alpha", {13, 7, 8, PNG_COLOR_TYPE_GRAY_ALPHA, bytes}},
        {"RGB", {13, 7, 8, PNG_COLOR_TYPE_RGB, bytes}},
        {"RGBA", {13, 7, 8, PNG_COLOR_TYPE_RGB_ALPHA, bytes}},
        {"RGBA, 16 bits", {13, 7, 16, PNG_COLOR_TYPE_RGB_ALPHA, samples}},
        {"grey, 8-bit colour key", {13, 7, 8, PNG_COLOR_TYPE_GRAY, bytes}},
        {"RGBA, interlaced", {13, 7, 8, PNG_COLOR_TYPE_RGB_ALPHA, bytes}},
    };
    cases[5].fixture.transparent = {bytes[3], 0, 0};
    cases[6].fixture.interlaced = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir + "/type.png";
        test::writePngFixture(c.fixture, path);
        const auto decoded = decode(path), expected = test::loadImage(path).bytes;
        ASSERT_EQ(decoded.size(), expected.size());
        for (std::size_t i = 0; i < decoded.size(); ++i) EXPECT_NEAR(decoded[i], expected[i], 1) << "byte " << i;
    }
}

// What Qt's own colour conversion makes of the samples in a colour space: the oracle.
std::vector<std::uint8_t> inSrgb(const test::PngFixture& f, const QColorSpace& space) {
    QImage image(f.width, f.height, QImage::Format_RGBA64);
    const int scale = f.bitDepth == 8 ? 257 : 1;
    for (int i = 0; i < f.width * f.height; ++i) {
        const auto* s = f.samples.data() + 3 * i;
        image.setPixelColor(i % f.width, i / f.width, QColor::fromRgba64(s[0] * scale, s[1] * scale, s[2] * scale));
    }
    image.setColorSpace(space);
    if (space != QColorSpace(QColorSpace::SRgb)) image.convertToColorSpace(QColorSpace::SRgb);
    image.convertTo(QImage::Format_ARGB32_Premultiplied);
    const auto* bytes = image.constBits();
    return {bytes, bytes + f.width * f.height * 4};
}

TEST_F(ImageFiles, ColourChunksAreConvertedToSrgb) {
    const std::vector<std::uint16_t> colours8{200, 60, 40, 20, 128, 240, 250, 250, 250, 3, 9, 1};
    const std::vector<std::uint16_t> colours16{51400, 15420, 10280, 5140, 32896, 61680, 64250, 64250, 64250, 771, 2313, 257};
    const std::array<double, 8> p3{0.3127, 0.3290, 0.680, 0.320, 0.265, 0.690, 0.150, 0.060};
    const QColorSpace p3Gamma22(QPointF(p3[0], p3[1]), QPointF(p3[2], p3[3]), QPointF(p3[4], p3[5]), QPointF(p3[6], p3[7]),
                                QColorSpace::TransferFunction::Gamma, 2.2f);
    const QColorSpace p3Srgb(QPointF(p3[0], p3[1]), QPointF(p3[2], p3[3]), QPointF(p3[4], p3[5]), QPointF(p3[6], p3[7]),
                             QColorSpace::TransferFunction::SRgb);
    const QColorSpace gamma18(QColorSpace::Primaries::SRgb, 1.8f);
    const QColorSpace srgb(QColorSpace::SRgb);
    struct Case {
        const char* name;
        test::PngFixture fixture;
        QColorSpace space;
    };
    std::vector<Case> cases;
    const auto add = [&](const char* name, int depth, auto chunks, const QColorSpace& space) {
        test::PngFixture f{4, 1, depth, PNG_COLOR_TYPE_RGB, depth == 8 ? colours8 : colours16};
        chunks(f);
        cases.push_back({name, f, space});
    };
    add("no chunks", 8, [](auto&) {}, srgb);
    add("gAMA", 8, [](auto& f) { f.gamma = 1 / 1.8; }, gamma18);
    add("gAMA, 16 bits", 16, [](auto& f) { f.gamma = 1 / 1.8; }, gamma18);
    add("cHRM and gAMA", 8, [&](auto& f) { f.chromaticities = p3; f.gamma = 1 / 2.2; }, p3Gamma22);
    add("cHRM", 16, [&](auto& f) { f.chromaticities = p3; }, p3Srgb);
    add("sRGB over gAMA", 8, [](auto& f) { f.sRGB = true; f.gamma = 1 / 1.8; }, srgb);
    const QByteArray icc = QColorSpace(QColorSpace::DisplayP3).iccProfile();
    add("iCCP over sRGB", 8, [&](auto& f) { f.iccProfile.assign(icc.begin(), icc.end()); f.sRGB = true; },
        QColorSpace(QColorSpace::DisplayP3));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir + "/colours.png";
        test::writePngFixture(c.fixture, path);
        const auto decoded = decode(path), expected = inSrgb(c.fixture, c.space);
        ASSERT_EQ(decoded.size(), expected.size());
        for (std::size_t i = 0; i < decoded.size(); ++i) EXPECT_NEAR(decoded[i], expected[i], 1) << "byte " << i;
    }
}

TEST_F(ImageFiles, CorruptOrCutPngsYieldNoPixelsButAMissingEndMarkerIsForgiven) {
    std::ifstream page(QUILLANE_SAMPLE_PAGE, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(page)), std::istreambuf_iterator<char>());
    const auto write = [&](const std::string& name, std::string contents) {
        std::ofstream(dir + "/" + name, std::ios::binary) << contents;
        return dir + "/" + name;
    };
    std::string flipped = bytes;
    flipped[bytes.size() / 2] = char(~flipped[bytes.size() / 2]);
    // The checksum of the last image data chunk, which comes after all the pixels.
    std::string badChecksum = bytes;
    std::size_t lastData = 0;
    for (std::size_t at = 8; at + 8 <= bytes.size();) {
        const auto length = std::size_t(std::uint8_t(bytes[at])) << 24 | std::size_t(std::uint8_t(bytes[at + 1])) << 16 |
                            std::size_t(std::uint8_t(bytes[at + 2])) << 8 | std::size_t(std::uint8_t(bytes[at + 3]));
        if (bytes.compare(at + 4, 4, "IDAT") == 0) lastData = at + 8 + length;
        at += length + 12;
    }
    badChecksum[lastData] = char(~badChecksum[lastData]);
    const std::pair<std::string, bool> cases[] = {
        {write("cut.png", bytes.substr(0, 3000)), false},
        {write("flipped.png", flipped), false},
        {write("checksum.png", badChecksum), false},
        // Only the end marker missing: every pixel and its checksum is there.
        {write("no-end.png", bytes.substr(0, bytes.size() - 12)), true},
    };
    for (const auto& [path, whole] : cases) {
        auto image = image_files::open(path);
        ASSERT_NE(image, nullptr) << path;
        std::vector<std::uint8_t> buffer(std::size_t(image->width()) * image->height() * 4);
        EXPECT_EQ(image->draw(buffer), whole) << path;
    }
    EXPECT_EQ(image_files::open(write("header.png", bytes.substr(0, 20))), nullptr);
}

TEST_F(ImageFiles, EncodedPngsDecodeToTheSamePixels) {
    test::Pixels opaque = test::randomPixels(31, 9, 3);
    auto png = image_files::encodePNG(opaque.bytes, 31, 9);
    ASSERT_TRUE(png);
    ASSERT_TRUE(files::writeFile(dir + "/out.png", *png));
    EXPECT_EQ(test::loadImage(dir + "/out.png").bytes, opaque.bytes);

    // Premultiplied input is written straight: half-covered grey comes back as it went in.
    const std::vector<std::uint8_t> half{64, 64, 64, 128};
    ASSERT_TRUE(files::writeFile(dir + "/half.png", *image_files::encodePNG(half, 1, 1)));
    const auto back = test::loadImage(dir + "/half.png").bytes;
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(back[c], half[c], 1);

    EXPECT_FALSE(image_files::encodePNG(half, 2, 1));

    const std::vector<std::uint8_t> grey{0, 40, 80, 120, 160, 255};
    ASSERT_TRUE(files::writeFile(dir + "/grey.png", *image_files::encodeGreyPNG(grey, 3, 2)));
    const test::Pixels greyBack = test::loadImage(dir + "/grey.png");
    for (std::size_t i = 0; i < grey.size(); ++i) {
        const std::uint8_t* p = greyBack.bytes.data() + 4 * i;
        EXPECT_EQ(std::vector<std::uint8_t>(p, p + 4), (std::vector<std::uint8_t>{grey[i], grey[i], grey[i], 255}));
    }
    EXPECT_FALSE(image_files::encodeGreyPNG(grey, 4, 2));
}

}  // namespace
}  // namespace quillane
