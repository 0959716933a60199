#include "platform/image_files.h"

#include <QColorSpace>
#include <QImage>
#include <QImageReader>
#include <QString>
#include <png.h>

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace quillane::image_files {

namespace {

// Decoders print their complaints (libpng: "libpng error: …") to standard error, where the
// program's own one-line error must stand alone; they are silenced while they work. Nothing
// else writes while an image is read.
class QuietStandardError {
public:
    QuietStandardError() : saved_(::dup(STDERR_FILENO)) {
        const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (saved_ >= 0 && null >= 0) ::dup2(null, STDERR_FILENO);
        if (null >= 0) ::close(null);
    }
    ~QuietStandardError() {
        if (saved_ < 0) return;
        ::dup2(saved_, STDERR_FILENO);
        ::close(saved_);
    }
    QuietStandardError(const QuietStandardError&) = delete;
    QuietStandardError& operator=(const QuietStandardError&) = delete;

private:
    int saved_;
};

class QtImage : public Image {
public:
    explicit QtImage(const QString& path) : reader_(path) {
        const QuietStandardError quiet;
        reader_.setAutoTransform(true);
        // Asked once: after the pixels are read, the reader cannot answer again.
        if (reader_.canRead()) size_ = reader_.size();
        if (reader_.transformation() & QImageIOHandler::TransformationRotate90) size_.transpose();
    }

    bool canRead() const { return size_.isValid(); }
    int width() const override { return size_.width(); }
    int height() const override { return size_.height(); }

    bool draw(std::span<std::uint8_t> buffer) override {
        QImage image;
        {
            const QuietStandardError quiet;
            image = reader_.read();
        }
        if (image.isNull() || image.size() != size_) return false;
        if (image.colorSpace().isValid() && image.colorSpace() != QColorSpace(QColorSpace::SRgb)) {
            image.convertToColorSpace(QColorSpace::SRgb);
        }
        // On little-endian machines this is premultiplied blue, green, red, alpha in memory.
        image.convertTo(QImage::Format_ARGB32_Premultiplied);
        const std::size_t rowBytes = std::size_t(width()) * 4;
        if (image.isNull() || buffer.size() < rowBytes * height()) return false;
        for (int y = 0; y < height(); ++y) std::memcpy(buffer.data() + y * rowBytes, image.constScanLine(y), rowBytes);
        return true;
    }

private:
    QImageReader reader_;
    QSize size_;
};

// Big enough for the largest texture, and no bigger.
void raiseAllocationLimit() {
    static const bool raised = [] {
        QImageReader::setAllocationLimit(int(maximumBufferBytes / (1024 * 1024)));
        return true;
    }();
    (void)raised;
}

void appendToVector(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

// Straight (not premultiplied) red, green, blue, alpha of one row.
void unpremultiplyRow(const std::uint8_t* from, std::uint8_t* to, int width) {
    for (int x = 0; x < width; ++x, from += 4, to += 4) {
        const unsigned alpha = from[3];
        for (int c = 0; c < 3; ++c) {
            const unsigned v = from[2 - c];
            to[c] = alpha == 255 || alpha == 0 ? std::uint8_t(v) : std::uint8_t(std::min(255u, (v * 255 + alpha / 2) / alpha));
        }
        to[3] = std::uint8_t(alpha);
    }
}

// libpng reports failures by longjmp, so nothing here may need unwinding.
bool writePNG(png_structp png, png_infop info, std::span<const std::uint8_t> buffer, int width, int height,
              const PngSettings& settings, std::vector<std::uint8_t>& out) {
    const std::size_t rowBytes = std::size_t(width) * 4;
    std::vector<std::uint8_t> row(rowBytes);
    if (setjmp(png_jmpbuf(png)) != 0) return false;
    png_set_write_fn(png, &out, appendToVector, nullptr);
    png_set_compression_level(png, settings.compressionLevel);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, settings.rowFilters);
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y) {
        unpremultiplyRow(buffer.data() + y * rowBytes, row.data(), width);
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    return true;
}

}  // namespace

std::unique_ptr<Image> open(const std::string& path) {
    raiseAllocationLimit();
    auto image = std::make_unique<QtImage>(QString::fromStdString(path));
    if (!image->canRead()) return nullptr;
    return image;
}

const PngSettings fastPng{1, PNG_FILTER_UP};

std::optional<std::vector<std::uint8_t>> encodePNG(std::span<const std::uint8_t> buffer, int width, int height,
                                                   const PngSettings& settings) {
    const std::size_t rowBytes = std::size_t(width) * 4;
    if (width <= 0 || height <= 0 || buffer.size() < rowBytes * height) return std::nullopt;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    std::vector<std::uint8_t> out;
    const bool written = info && writePNG(png, info, buffer, width, height, settings, out);
    png_destroy_write_struct(&png, info ? &info : nullptr);
    if (!written) return std::nullopt;
    return out;
}

}  // namespace quillane::image_files
