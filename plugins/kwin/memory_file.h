#pragma once

#include <QByteArray>
#include <QDBusUnixFileDescriptor>
#include <QString>

namespace quillane {

// A file a client of the bus handed over, read whole into memory of the effect's own: the
// client may shrink, grow or write its file while it is read or afterwards, and nothing the
// effect holds changes or goes away (a mapping of the file would fault when it shrinks, and the
// fault would end KWin). Only a file in memory is read, so that no read waits on a disk, a pipe
// or another program.
struct MemoryFile {
    QByteArray contents;
    // Why the file can't be taken, empty when it was read.
    QString problem;
};

// The file's `size` bytes; `what` names it in the problem ("dot pattern").
MemoryFile readMemoryFile(const QDBusUnixFileDescriptor& file, qsizetype size, const char* what);

}  // namespace quillane
