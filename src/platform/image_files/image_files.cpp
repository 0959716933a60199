#include "platform/image_files.h"

#include <QColorSpace>
#include <QImage>
#include <QImageReader>
#include <QString>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <fcntl.h>
#include <unistd.h>

#include "platform/image_files/png_image.h"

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

// The whole file when it is a PNG file.
std::optional<std::vector<std::uint8_t>> readPNG(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::vector<std::uint8_t> bytes(8);
    if (!file.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size())) || !isPNG(bytes)) {
        return std::nullopt;
    }
    bytes.assign(std::istreambuf_iterator<char>(file.seekg(0)), std::istreambuf_iterator<char>());
    return bytes;
}

}  // namespace

std::unique_ptr<Image> open(const std::string& path) {
    if (auto png = readPNG(path)) return openPNG(std::move(*png));
    raiseAllocationLimit();
    auto image = std::make_unique<QtImage>(QString::fromStdString(path));
    if (!image->canRead()) return nullptr;
    return image;
}

}  // namespace quillane::image_files
