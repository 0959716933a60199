/*
 * Encodes given sample values as a PNG with libpng, in the order the format demands: header,
 * colour chunks, gamma, image data, end. The samples are packed into one buffer of rows before any
 * writing starts. Errors inside libpng jump back to writePngFixture, which turns them into an
 * exception.
 */
#include "support/png_fixtures.h"

#include <png.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <stdexcept>

namespace quillane::test {

namespace {

// Samples per pixel, from which the row size follows. Any type not listed counts as four, which
// fits RGB with alpha.
int channelsOf(int colourType) {
    switch (colourType) {
        case PNG_COLOR_TYPE_GRAY: return 1;
        case PNG_COLOR_TYPE_GRAY_ALPHA: return 2;
        case PNG_COLOR_TYPE_RGB: return 3;
        default: return 4;
    }
}

void setColourChunks(png_structp png, png_infop info, const PngFixture& f) {
    if (f.transparent) {
        // libpng reads the grey field or the three colour fields depending on the image's type, so
        // all are filled; element 0 serves as both grey and red.
        png_color_16 colour{};
        colour.gray = (*f.transparent)[0];
        colour.red = (*f.transparent)[0];
        colour.green = (*f.transparent)[1];
        colour.blue = (*f.transparent)[2];
        png_set_tRNS(png, info, nullptr, 0, &colour);
    }
    if (const auto& c = f.chromaticities) png_set_cHRM(png, info, (*c)[0], (*c)[1], (*c)[2], (*c)[3], (*c)[4], (*c)[5], (*c)[6], (*c)[7]);
    if (f.sRGB) png_set_sRGB(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
    if (!f.iccProfile.empty()) {
        png_set_iCCP(png, info, "fixture", PNG_COMPRESSION_TYPE_BASE, f.iccProfile.data(), png_uint_32(f.iccProfile.size()));
    }
}

}  // namespace

void writePngFixture(const PngFixture& f, const std::string& path) {
    // The pointer closes the file on the exception paths too.
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "wb"), std::fclose);
    if (!file) throw std::runtime_error("cannot write " + path);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    const int channels = channelsOf(f.colourType);
    // Only whole bytes work: depth 8 gives 1 and 16 gives 2. Three RGB pixels of 16 bits make a
    // row of 3 * 3 * 2 = 18 bytes.
    const std::size_t bytesPerSample = f.bitDepth / 8, rowBytes = std::size_t(f.width) * channels * bytesPerSample;
    // The buffer starts as zeros, so missing samples are written as 0; the loop ignores surplus
    // ones.
    std::vector<std::uint8_t> rows(rowBytes * f.height);
    for (std::size_t i = 0; i < f.samples.size() && i * bytesPerSample < rows.size(); ++i) {
        // PNG samples are big-endian.
        if (bytesPerSample == 2) rows[2 * i] = std::uint8_t(f.samples[i] >> 8);
        // The low byte goes last. At 16 bits, sample 1 of 0x1234 puts 0x12 in byte 2 and 0x34 in
        // byte 3; at 8 bits only this line runs and keeps the low byte.
        rows[bytesPerSample * i + bytesPerSample - 1] = std::uint8_t(f.samples[i]);
    }
    if (setjmp(png_jmpbuf(png)) != 0) {
        png_destroy_write_struct(&png, &info);
        throw std::runtime_error("cannot encode " + path);
    }
    png_init_io(png, file.get());
    png_set_IHDR(png, info, png_uint_32(f.width), png_uint_32(f.height), f.bitDepth, f.colourType,
                 f.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
    // These only fill `info`; png_write_info writes them out, so they must be set before it.
    setColourChunks(png, info, f);
    png_write_info(png, info);
    if (f.gamma) {
        // Written as it is, so that it may disagree with an sRGB chunk, as files in the wild do.
        const std::uint32_t g = std::uint32_t(std::lround(*f.gamma * 100000));
        // The chunk holds gamma times 100000, big-endian: 0.45455 becomes 45455, bytes 00 00 B1
        // 8F. It has to precede the image data, hence its place here.
        const png_byte bytes[4] = {png_byte(g >> 24), png_byte(g >> 16), png_byte(g >> 8), png_byte(g)};
        png_write_chunk(png, reinterpret_cast<png_const_bytep>("gAMA"), bytes, 4);
    }
    std::vector<png_bytep> rowPointers(f.height);
    for (int y = 0; y < f.height; ++y) rowPointers[y] = rows.data() + rowBytes * y;
    // Handing over all rows at once lets libpng make the Adam7 passes itself.
    png_write_image(png, rowPointers.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
}

}  // namespace quillane::test
