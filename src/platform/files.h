#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>

#include "platform/error.h"

namespace quillane::files {

// A file written in full beside its destination, put in place only by `replace()`: until then
// nothing at the destination has changed. Dropped unreplaced, it leaves nothing behind.
class PendingFile {
public:
    // Writes `bytes` beside `path`. Fails, touching nothing, when the destination can't be
    // written: a regular file the user may not write, or something other than a regular file
    // or a symbolic link (a directory, a pipe, a device, a socket), which a file put in its
    // place would destroy.
    static std::expected<PendingFile, Error> write(const std::string& path, std::span<const std::uint8_t> bytes);

    PendingFile(PendingFile&& other) noexcept;
    PendingFile& operator=(PendingFile&&) = delete;
    ~PendingFile();

    // Puts the file in place: a symbolic link at the destination is replaced, not followed.
    std::expected<void, Error> replace();

private:
    PendingFile(std::string path, std::string temporary) : path_(std::move(path)), temporary_(std::move(temporary)) {}

    std::string path_;
    std::string temporary_;
};

// Creates or replaces the file at `path` with `bytes`, all or nothing.
std::expected<void, Error> writeFile(const std::string& path, std::span<const std::uint8_t> bytes);

}  // namespace quillane::files
