#include "platform/image_files.h"

#include <QColorSpace>
#include <QImage>
#include <QImageReader>
#include <QString>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/linux/png_image.h"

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

// The permissions a newly created file gets, as open(2) would give it.
mode_t newFileMode() {
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

Error fileError(const std::string& path, int code) {
    return {"NSPOSIXErrorDomain", code, "The file \"" + path + "\" couldn't be saved: " + std::strerror(code) + "."};
}

}  // namespace

std::unique_ptr<Image> open(const std::string& path) {
    if (auto png = readPNG(path)) return openPNG(std::move(*png));
    raiseAllocationLimit();
    auto image = std::make_unique<QtImage>(QString::fromStdString(path));
    if (!image->canRead()) return nullptr;
    return image;
}

std::expected<void, Error> writeFile(const std::string& path, std::span<const std::uint8_t> bytes) {
    // Written beside the target and renamed over it, so that a failed write never leaves a
    // truncated file in its place.
    const std::filesystem::path target(path);
    std::string name = ".";
    name += target.filename().string();
    name += ".XXXXXX";
    std::string temporary = (target.parent_path() / name).string();
    const int fd = mkstemp(temporary.data());
    if (fd < 0) return std::unexpected(fileError(path, errno));
    std::size_t written = 0;
    int error = 0;
    while (written < bytes.size() && error == 0) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno != EINTR) error = errno;
        if (n > 0) written += std::size_t(n);
    }
    if (fchmod(fd, newFileMode()) != 0 && error == 0) error = errno;
    if (::close(fd) != 0 && error == 0) error = errno;
    if (error == 0 && std::rename(temporary.c_str(), path.c_str()) != 0) error = errno;
    if (error != 0) {
        std::remove(temporary.c_str());
        return std::unexpected(fileError(path, error));
    }
    return {};
}

}  // namespace quillane::image_files
