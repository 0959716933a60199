// Loads the module form of Quillane's GNOME Shell extension (GNOME Shell 45 and later) as gjs
// loads modules, with GNOME Shell's own modules stubbed (its resource:///org/gnome/shell/ paths
// pointed at the stubs), from a copy of its folder: a syntax error, an import that does not
// resolve, or a default export that is not an extension fails it.
//   gjs -m load_extension_module.js <extension.js> <stubs folder>
import Gio from 'gi://Gio';
import GLib from 'gi://GLib';
import System from 'system';

const [path, stubs] = System.programArgs;
const folder = Gio.File.new_for_path(GLib.path_get_dirname(path));
const copy = Gio.File.new_for_path(GLib.dir_make_tmp('quillane-extension-XXXXXX'));
const stubsUri = `${Gio.File.new_for_path(stubs).get_uri()}/`;
const names = [];
for (const info of folder.enumerate_children('standard::name', Gio.FileQueryInfoFlags.NONE, null)) {
    const name = info.get_name();
    if (!name.endsWith('.js'))
        continue;
    const source = new TextDecoder().decode(folder.get_child(name).load_contents(null)[1]);
    copy.get_child(name).replace_contents(new TextEncoder().encode(source.replaceAll('resource:///org/gnome/shell/', stubsUri)),
        null, false, Gio.FileCreateFlags.NONE, null);
    names.push(name);
}
try {
    const module = await import(copy.get_child(GLib.path_get_basename(path)).get_uri());
    const extension = new module.default({uuid: 'quillane@quillane.local', path: folder.get_path()});
    for (const method of ['enable', 'disable']) {
        if (typeof extension[method] !== 'function')
            throw new Error(`the extension has no ${method}()`);
    }
    print('loaded');
} finally {
    for (const name of names)
        copy.get_child(name).delete(null);
    copy.delete(null);
}
