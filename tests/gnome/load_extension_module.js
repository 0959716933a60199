// Loads the module form of Quillane's GNOME Shell extension (GNOME Shell 45 and later) as gjs
// loads modules, with GNOME Shell's own modules stubbed (its resource:///org/gnome/shell/ paths
// pointed at the stubs): a syntax error, an import that does not resolve, or a default export
// that is not an extension fails it.
//   gjs -m load_extension_module.js <extension.js> <stubs folder>
import Gio from 'gi://Gio';
import GLib from 'gi://GLib';
import System from 'system';

const [path, stubs] = System.programArgs;
const source = new TextDecoder().decode(GLib.file_get_contents(path)[1]);
const stubbed = source.replaceAll('resource:///org/gnome/shell/', `${Gio.File.new_for_path(stubs).get_uri()}/`);
const [file, stream] = Gio.File.new_tmp('quillane-extension-XXXXXX.js');
stream.get_output_stream().write_all(new TextEncoder().encode(stubbed), null);
stream.close(null);
try {
    const module = await import(file.get_uri());
    const extension = new module.default({uuid: 'quillane@quillane.local', path: GLib.path_get_dirname(path)});
    for (const method of ['enable', 'disable']) {
        if (typeof extension[method] !== 'function')
            throw new Error(`the extension has no ${method}()`);
    }
    print('loaded');
} finally {
    file.delete(null);
}
