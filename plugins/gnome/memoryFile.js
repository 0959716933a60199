// A file a client of the bus handed over, read whole into the extension's own memory during the
// call: the client may shrink, grow or write its file while it is read or afterwards, and
// nothing the extension holds changes or goes away (a mapping of the file would fault when it
// shrinks, and the fault would end GNOME Shell). Only a file in memory is read, so that no read
// waits on a disk, a pipe or another program. The file is opened anew through /proc, which reads
// it from its start whatever its owner did to the descriptor it sent.
import Gio from 'gi://Gio';
import GLib from 'gi://GLib';

const memoryFileSystems = ['tmpfs', 'hugetlbfs'];

// The `size` bytes of the file `fd`, or the problem (`invalid(message)`, an error to throw);
// `what` names the file in the message ("dot pattern").
export function readMemoryFile(fd, size, what, invalid) {
    const file = Gio.File.new_for_path(`/proc/self/fd/${fd}`);
    let info, system;
    try {
        info = file.query_info('standard::type,standard::size', Gio.FileQueryInfoFlags.NONE, null);
        system = file.query_filesystem_info('filesystem::type', null).get_attribute_string('filesystem::type');
    } catch (error) {
        throw invalid(`The ${what} can't be read: ${error.message}`);
    }
    if (info.get_file_type() !== Gio.FileType.REGULAR || !memoryFileSystems.includes(system))
        throw invalid(`The ${what} is not a file in memory (a memory file, or one of /dev/shm).`);
    if (info.get_size() !== size)
        throw invalid(`The ${what} has ${info.get_size()} bytes instead of ${size}.`);
    if (size === 0)
        return new GLib.Bytes(new Uint8Array(0));
    let stream;
    try {
        stream = file.read(null);
        const parts = [];
        for (let got = 0; got < size;) {
            const part = stream.read_bytes(size - got, null);
            if (part.get_size() === 0)
                throw invalid(`The ${what} changed while it was read.`);
            parts.push(part);
            got += part.get_size();
        }
        return parts.length === 1 ? parts[0] : joined(parts, size);
    } catch (error) {
        throw error.dbusName ? error : invalid(`The ${what} can't be read: ${error.message}`);
    } finally {
        stream?.close(null);
    }
}

function joined(parts, size) {
    const bytes = new Uint8Array(size);
    let at = 0;
    for (const part of parts) {
        bytes.set(part.toArray(), at);
        at += part.get_size();
    }
    return new GLib.Bytes(bytes);
}
