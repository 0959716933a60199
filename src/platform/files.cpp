#include "platform/files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <utility>
#include <sys/stat.h>
#include <unistd.h>

namespace quillane::files {

namespace {

Error fileError(const std::string& path, int code) {
    return {"NSPOSIXErrorDomain", code, "The file \"" + path + "\" couldn't be saved: " + std::strerror(code) + "."};
}

// The permissions a newly created file gets, as open(2) would give it.
mode_t newFileMode() {
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

// The permissions the new file gets (those of the regular file it replaces, else a new file's),
// or the error that writing to this destination ends with.
std::expected<mode_t, int> destinationMode(const std::string& path) {
    struct stat existing {};
    if (lstat(path.c_str(), &existing) != 0) {
        if (errno == ENOENT) return newFileMode();
        return std::unexpected(errno);
    }
    // A file the user may not write is refused, as writing into it would be.
    if (S_ISREG(existing.st_mode)) {
        if (access(path.c_str(), W_OK) != 0) return std::unexpected(errno);
        return existing.st_mode & 07777;
    }
    if (S_ISLNK(existing.st_mode)) return newFileMode();
    return std::unexpected(S_ISDIR(existing.st_mode) ? EISDIR : ENOTSUP);
}

int writeAll(int fd, std::span<const std::uint8_t> bytes) {
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno != EINTR) return errno;
        if (n > 0) written += std::size_t(n);
    }
    return 0;
}

}  // namespace

std::expected<PendingFile, Error> PendingFile::write(const std::string& path, std::span<const std::uint8_t> bytes) {
    const auto mode = destinationMode(path);
    if (!mode) return std::unexpected(fileError(path, mode.error()));
    const std::filesystem::path target(path);
    std::string temporary = (target.parent_path() / ("." + target.filename().string() + ".XXXXXX")).string();
    const int fd = mkstemp(temporary.data());
    if (fd < 0) return std::unexpected(fileError(path, errno));
    PendingFile pending(path, temporary);
    int error = writeAll(fd, bytes);
    if (fchmod(fd, *mode) != 0 && error == 0) error = errno;
    if (::close(fd) != 0 && error == 0) error = errno;
    if (error != 0) return std::unexpected(fileError(path, error));
    return pending;
}

PendingFile::PendingFile(PendingFile&& other) noexcept
    : path_(std::move(other.path_)), temporary_(std::exchange(other.temporary_, {})) {}

PendingFile::~PendingFile() {
    if (!temporary_.empty()) std::remove(temporary_.c_str());
}

std::expected<void, Error> PendingFile::replace() {
    if (std::rename(temporary_.c_str(), path_.c_str()) != 0) return std::unexpected(fileError(path_, errno));
    temporary_.clear();
    return {};
}

std::expected<void, Error> writeFile(const std::string& path, std::span<const std::uint8_t> bytes) {
    auto pending = PendingFile::write(path, bytes);
    if (!pending) return std::unexpected(pending.error());
    return pending->replace();
}

}  // namespace quillane::files
