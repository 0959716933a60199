#include "platform/files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace quillane::files {

namespace {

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

}  // namespace quillane::files
