// Writes the fuzzers' seed corpora into <folder>/<fuzzer>/: small images of every kind the
// render mode reads, option lists, settings files and bus calls, with the hostile cases that
// were once faults among them.
// Usage: make_seeds <folder>
#include <QBuffer>
#include <QColorSpace>
#include <QFile>
#include <QGuiApplication>
#include <QImage>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "support/png_fixtures.h"

namespace {

namespace fs = std::filesystem;
using quillane::test::PngFixture;

// Every seed leaves through write(), which files it under this folder in a subfolder named for its
// fuzzer, so main() must set the folder before a generator runs. pngSeeds() and otherImageSeeds()
// both fill render_decode_fuzzer: the first with PNGs built property by property from fixtures,
// the second with pictures encoded by Qt and damaged copies of one PNG. The option, settings and
// bus seeds are literal bytes named by their position in a list, so an entry inserted in the
// middle renames those after it.
std::string folder;

// Binary mode and the string's own length carry zero bytes and line endings through unchanged. A
// seed of the same name is overwritten, and the temporary stream closes the file at the end of the
// statement.
void write(const std::string& fuzzer, const std::string& name, const std::string& bytes) {
    fs::create_directories(folder + "/" + fuzzer);
    std::ofstream(folder + "/" + fuzzer + "/" + name, std::ios::binary) << bytes;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// A gradient of 7 × 5 pixels in every channel, at the depth.
std::vector<std::uint16_t> gradient(int channels, int bitDepth) {
    std::vector<std::uint16_t> samples;
    const int top = (1 << bitDepth) - 1;
    // The step of 37 makes neighbouring samples differ. At 8 bits it wraps, so sample 7 is 259 %
    // 256 = 3; at 16 bits the largest, 139 × 37 = 5143, stays below the limit.
    for (int i = 0; i < 7 * 5 * channels; ++i) samples.push_back(std::uint16_t(i * 37 % (top + 1)));
    return samples;
}

void pngSeeds() {
    const QByteArray displayP3 = QColorSpace(QColorSpace::DisplayP3).iccProfile();
    // Palette files, colour type 3, are not built here; otherImageSeeds() adds one through Qt.
    const std::pair<int, int> kinds[] = {{0, 1}, {2, 3}, {4, 2}, {6, 4}};  // colour type, channels
    for (const auto& [colourType, channels] : kinds) {
        for (const int depth : {8, 16}) {
            const std::string kind = "type" + std::to_string(colourType) + "-" + std::to_string(depth);
            // Each variant changes one property of a plain fixture. Grey gets 6 variants, RGB 7,
            // grey with alpha 5 and RGBA 6, which at two depths makes 48 files.
            std::vector<std::pair<std::string, std::function<void(PngFixture&)>>> variants = {
                {"plain", [](PngFixture&) {}},
                {"interlaced", [](PngFixture& f) { f.interlaced = true; }},
                {"gamma", [](PngFixture& f) { f.gamma = 1 / 1.8; }},
                {"chromaticities", [](PngFixture& f) { f.chromaticities = {{0.3127, 0.329, 0.68, 0.32, 0.265, 0.69, 0.15, 0.06}}; }},
                {"srgb", [](PngFixture& f) { f.sRGB = true; }},
            };
            // A colour key belongs to files without alpha; an RGB profile to colour files.
            if (colourType == 0 || colourType == 2) variants.emplace_back("colour-key", [](PngFixture& f) { f.transparent = {{37, 74, 111}}; });
            if (colourType == 2 || colourType == 6) {
                variants.emplace_back("icc", [&](PngFixture& f) { f.iccProfile.assign(displayP3.begin(), displayP3.end()); });
            }
            for (const auto& [name, vary] : variants) {
                // At 7 × 5 pixels, column 4 and row 4 both exist, so none of the seven passes of
                // an interlaced PNG is empty.
                PngFixture fixture(7, 5, depth, colourType, gradient(channels, depth));
                vary(fixture);
                // The fixture writer needs a path, so the file passes through the top folder,
                // outside the fuzzer's own, and is removed once copied.
                const std::string path = folder + "/fixture.png";
                quillane::test::writePngFixture(fixture, path);
                write("render_decode_fuzzer", kind + "-" + name + ".png", readFile(path));
                fs::remove(path);
            }
        }
    }
}

// Gives an empty string when Qt can't write the format, for instance without its image plug-in. A
// quality of -1 is Qt's default.
std::string encoded(const QImage& image, const char* format, int quality = -1) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, format, quality)) return {};
    return bytes.toStdString();
}

void otherImageSeeds() {
    QImage picture(9, 7, QImage::Format_ARGB32);
    for (int y = 0; y < 7; ++y) {
        // All channels stay within a byte: at most 224 red, 216 green and 224 blue, with alpha
        // falling from 255 to 95.
        for (int x = 0; x < 9; ++x) picture.setPixel(x, y, qRgba(x * 28, y * 36, (x + y) * 16, 255 - x * 20));
    }
    const QImage opaque = picture.convertToFormat(QImage::Format_RGB32);
    QImage tagged = opaque;
    // Only labels the pixels as Display P3; their values are not converted.
    tagged.setColorSpace(QColorSpace::DisplayP3);
    const std::vector<std::pair<std::string, std::string>> seeds = {
        {"photo.jpg", encoded(opaque, "JPG", 90)},
        {"small.jpg", encoded(opaque.scaled(3, 2), "JPG", 20)},
        {"grey.jpg", encoded(opaque.convertToFormat(QImage::Format_Grayscale8), "JPG")},
        {"display-p3.jpg", encoded(tagged, "JPG")},
        {"picture.bmp", encoded(picture, "BMP")},
        {"picture.webp", encoded(picture, "WEBP")},
        {"picture.tif", encoded(picture, "TIFF")},
        {"picture.ppm", encoded(opaque, "PPM")},
        {"palette.png", encoded(opaque.convertToFormat(QImage::Format_Indexed8), "PNG")},
        {"mono.png", encoded(opaque.convertToFormat(QImage::Format_Mono), "PNG")},
    };
    for (const auto& [name, bytes] : seeds) {
        // A format that Qt can't write here is left out, so the number of seeds depends on the
        // installed plug-ins.
        if (!bytes.empty()) write("render_decode_fuzzer", name, bytes);
    }
    // Damaged files: cut short, without the end marker, a wrong checksum, a huge header.
    const std::string png = encoded(opaque, "PNG");
    write("render_decode_fuzzer", "cut-short.png", png.substr(0, png.size() / 2));
    // The closing IEND chunk is 12 bytes: four each for length, type and checksum.
    write("render_decode_fuzzer", "no-end.png", png.substr(0, png.size() - 12));
    std::string badChecksum = png;
    // The 13th byte from the end is the last checksum byte of the chunk before IEND; the XOR is
    // sure to change it.
    badChecksum[badChecksum.size() - 13] ^= 0x55;
    write("render_decode_fuzzer", "bad-checksum.png", badChecksum);
    std::string huge = png;
    // Width and height start at byte 16, after the 8-byte signature and IHDR's length and type.
    // Each is four bytes, high byte first: 0x000186a0 is 100000.
    huge.replace(16, 8, std::string("\x00\x01\x86\xa0\x00\x01\x86\xa0", 8));  // 100000 × 100000
    write("render_decode_fuzzer", "huge-header.png", huge);
}

void optionSeeds() {
    // Explicit lengths keep the zero bytes between options, where a plain literal would end at the
    // first. The numbers sit around the limits of the types: 1e39 is too large for a float but not
    // a double, 1e309 is too large for both, and 1e-50 is too small for a float.
    const std::vector<std::string> lists = {
        "", "red", "green", "blue", "invert", "stronger", std::string("blue\0leak=0.1\0text=0.5\0invert", 30),
        std::string("red\0stronger\0green", 18), "text=.25", "leak=2e-1", "text=-1", "leak=1e39", "text=1e-50",
        "text=1e309", "leak=1e999", "text=1e308", "text=0x1p3", "text=nan", "text= 0.5", "text=",
        "text=" + std::string(25000, '9'), "leak=0." + std::string(1000, '1'), "Red", "text=0.5junk"};
    for (std::size_t i = 0; i < lists.size(); ++i) write("render_options_fuzzer", "options-" + std::to_string(i), lists[i]);
}

void settingsSeeds() {
    // Doubled backslashes put the escape's text into the file, while sequences such as \x01 put in
    // the raw byte.
    const std::vector<std::string> files = {
        "[General]\nglasses=blue\ninvert=true\ntextLevel=0.5\nlensLeak=0.1\nstrongerPrivacy=true\n",
        "[General]\nglasses=green\nhotKey=Ctrl+Shift+F9\nexcludedDisplays=HDMI-1\n",
        "[General]\nhotKey=Ctrl+Alt+F5\nexcludedDisplays=DP-1, HDMI-1\n",
        "[General]\nhotKey=Hyper+Q\nexcludedDisplays=\"DP-1, HDMI-1\", \"quoted\"\n",
        "[General]\ntextLevel=nan\nlensLeak=inf\n",
        "[General]\ntextLevel=-inf\nlensLeak=1e400\n",
        "[General]\ntextLevel=abc\nlensLeak=0.1junk\ninvert=abc\n",
        "[General]\ntextLevel=\ninvert=\nglasses=Green\n",
        "[General]\ntextLevel=\x01\xff\x7f\nlensLeak=-3.4e38\n",
        "[General]\nlensLeak=1e30\ntextLevel=0.42\n",
        "[General]\ntextLevel=@Variant(\\0\\0\\0\\x87?\\0\\0\\0)\nglasses=@ByteArray(blue)\n",
        "[General]\ntextLevel=@Variant(\\0\\0\\0\\xbtrl87?\\0\\0\\0)\nglasses=@ByteArray(blue)\n",
        "[General]\nhotKey=@Invalid()\nexcludedDisplays=@Invalid()\n",
        "glasses=blue\n[Other]\ntextLevel=0.7\n",
        "",
        "\xef\xbb\xbf[General]\r\nglasses=blue\r\n",
    };
    for (std::size_t i = 0; i < files.size(); ++i) write("settings_fuzzer", "settings-" + std::to_string(i) + ".conf", files[i]);
}

// Bus calls in the fuzzer's own encoding: choices and lengths as it reads them.
void busSeeds() {
    // The lengths are explicit because the calls hold zero bytes; without one, the sixth, which
    // begins with a zero, would be empty.
    const std::vector<std::string> calls = {
        std::string("\x01\x00\x01\x00\x00", 5), std::string("\x01\x00\x01\x01\x00", 5),
        std::string("\x01\x00\x01\x02\x00", 5), std::string("\x01\x00\x01\x03\x00", 5),
        std::string("\x01\x01\x01\x00\x01\x00\x01", 7), std::string("\x00" "Quit\x00\x00", 7),
        std::string("\x01\x02\x01\x03\x02\x04\x05hello\x05", 11)};
    for (std::size_t i = 0; i < calls.size(); ++i) write("control_bus_fuzzer", "call-" + std::to_string(i), calls[i]);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    // Copied before QGuiApplication sees argv, as it may remove arguments that it knows.
    folder = argv[1];
    fs::create_directories(folder);
    // Must come before the application is constructed, which is when Qt picks its platform;
    // offscreen needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    pngSeeds();
    otherImageSeeds();
    optionSeeds();
    settingsSeeds();
    busSeeds();
    return 0;
}
