// A file a client of the bus handed over, read whole into the extension's own memory during the
// call: the client may shrink, grow or write its file while it is read or afterwards, and
// nothing the extension holds changes or goes away (a mapping of the file would fault when it
// shrinks, and the fault would end GNOME Shell). Only a file in memory is read, so that no read
// waits on a disk, a pipe or another program. The file is opened anew through /proc, which reads
// it from its start whatever its owner did to the descriptor it sent.
import Gio from 'gi://Gio';

const memoryFileSystems = ['tmpfs', 'hugetlbfs'];
// The bytes read at a time: few reads, each of which stays until the collector runs.
const chunk = 1 << 20;

/**
 * The bytes of a client's file, as JavaScript's own: GJS 1.74 keeps a GLib.Bytes that any of its
 * methods was called on for ever. Where one of the `known` arrays holds the same bytes, that one
 * is given, and no memory was taken for them.
 *
 * @param {number} fd - the file, a descriptor of the extension's own
 * @param {number} size - the bytes it must hold
 * @param {string} what - what it is, for the messages ("dot pattern")
 * @param {function(string): Error} invalid - the error to throw, of a message
 * @param {Uint8Array[]} known - arrays of bytes held already
 * @returns {Uint8Array}
 */
export function readMemoryFile(fd, size, what, invalid, known = []) {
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
    let matching = known.filter(array => array.length === size);
    let bytes = matching.length > 0 ? null : new Uint8Array(size);
    let stream;
    try {
        stream = file.read(null);
        for (let got = 0; got < size;) {
            const part = stream.read_bytes(Math.min(chunk, size - got), null).toArray();
            if (part.length === 0)
                throw invalid(`The ${what} changed while it was read.`);
            if (!bytes) {
                const still = matching.filter(array => sameBytes(array.subarray(got, got + part.length), part));
                if (still.length === 0) {
                    bytes = new Uint8Array(size);
                    bytes.set(matching[0].subarray(0, got));
                }
                matching = still;
            }
            bytes?.set(part, got);
            got += part.length;
        }
    } catch (error) {
        throw error.dbusName ? error : invalid(`The ${what} can't be read: ${error.message}`);
    } finally {
        stream?.close(null);
    }
    return bytes ?? matching[0];
}

/**
 * Whether the two arrays of bytes hold the same; four bytes at a time where both allow it.
 *
 * @param {Uint8Array} a - bytes
 * @param {Uint8Array} b - other bytes
 * @returns {boolean}
 */
export function sameBytes(a, b) {
    if (a.length !== b.length)
        return false;
    const words = a.byteOffset % 4 === 0 && b.byteOffset % 4 === 0 ? a.length >> 2 : 0;
    if (words > 0) {
        const x = new Uint32Array(a.buffer, a.byteOffset, words), y = new Uint32Array(b.buffer, b.byteOffset, words);
        for (let i = 0; i < words; i++) {
            if (x[i] !== y[i])
                return false;
        }
    }
    for (let i = words * 4; i < a.length; i++) {
        if (a[i] !== b[i])
            return false;
    }
    return true;
}
