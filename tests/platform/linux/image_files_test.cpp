#include "platform/image_files.h"

#include <gtest/gtest.h>

#include <QColorSpace>
#include <QImage>

#include <filesystem>

#include "platform/files.h"
#include "support/images.h"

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
    EXPECT_EQ(decoded, std::vector<std::uint8_t>(row, row + 8));
    // The profile was applied: P3 red is redder than any sRGB red can show.
    EXPECT_NE(decoded[2], 200);
    // Half-transparent: every channel is scaled by its alpha.
    EXPECT_EQ(decoded[7], 128);
    EXPECT_LE(decoded[6], 128);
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
}

}  // namespace
}  // namespace quillane
