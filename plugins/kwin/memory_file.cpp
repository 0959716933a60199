#include "memory_file.h"

#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>

namespace quillane {

namespace {

// Whether the file is a regular file of a memory file system: a memory file (memfd) or one of
// /dev/shm, which every read answers at once.
bool inMemory(int fd, const struct stat& status) {
    struct statfs system {};
    return S_ISREG(status.st_mode) && fstatfs(fd, &system) == 0 &&
           (system.f_type == TMPFS_MAGIC || system.f_type == HUGETLBFS_MAGIC);
}

}  // namespace

MemoryFile readMemoryFile(const QDBusUnixFileDescriptor& file, qsizetype size, const char* what) {
    const QLatin1String name(what);
    struct stat status {};
    const int fd = file.isValid() ? file.fileDescriptor() : -1;
    if (fd < 0 || fstat(fd, &status) != 0) return {{}, QStringLiteral("The %1 is missing.").arg(name)};
    if (!inMemory(fd, status)) {
        return {{}, QStringLiteral("The %1 is not a file in memory (a memory file, or one of /dev/shm).").arg(name)};
    }
    if (status.st_size != size) {
        return {{}, QStringLiteral("The %1 has %2 bytes instead of %3.").arg(name).arg(qlonglong(status.st_size)).arg(size)};
    }
    QByteArray contents(size, Qt::Uninitialized);
    qsizetype done = 0;
    while (done < size) {
        const ssize_t got = pread(fd, contents.data() + done, size_t(size - done), off_t(done));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return {{}, QStringLiteral("The %1 changed while it was read.").arg(name)};
        done += got;
    }
    return {contents, {}};
}

}  // namespace quillane
