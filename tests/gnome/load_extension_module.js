// Loads the module form of Quillane's GNOME Shell extension (GNOME Shell 45 and later) as gjs
// loads modules, with GNOME Shell's own modules stubbed, from a copy of its folder: a syntax
// error, an import that does not resolve, or a default export that is not an extension (of
// extension.js) or preferences (of prefs.js) fails it. Each in a process of its own: the shell's
// libraries and the Extensions app's GTK 4 don't load together.
//   gjs -m load_extension_module.js <extension folder> <stubs folder> extension.js|prefs.js
import System from 'system';
import {StubbedCopy} from './stubbed_copy.js';

const [folder, stubs, name] = System.programArgs;
const methods = {'extension.js': ['enable', 'disable'], 'prefs.js': ['fillPreferencesWindow']}[name];
if (name === 'prefs.js')
    await import('gi://Gtk?version=4.0');
const copy = new StubbedCopy(folder, stubs);
try {
    const made = new (await copy.import(name)).default({uuid: 'quillane@quillane.local', path: folder});
    for (const method of methods) {
        if (typeof made[method] !== 'function')
            throw new Error(`${name} has no ${method}()`);
    }
    print('loaded');
} finally {
    copy.remove();
}
