// Opens Quillane's preferences in a window of its own, as GNOME's Extensions app fills its window
// with them (the module form, its ExtensionPreferences stubbed), on the session's display, and
// answers a test's commands, a line each, from the named pipe `commands`:
//   rows     each of Quillane's rows as "title|subtitle|value" (its key, or its switch), then "end"
//   record   activates the hot key's row; "recording" once its picker shows
//   picker   what the picker says, or "closed"
//   gjs -m open_preferences.js <extension folder> <stubs folder> <commands>
import Gtk from 'gi://Gtk?version=4.0';
import Adw from 'gi://Adw';
import Gio from 'gi://Gio';
import GLib from 'gi://GLib';
import System from 'system';
import {StubbedCopy} from './stubbed_copy.js';

const [folder, stubs, commands] = System.programArgs;
const metadata = JSON.parse(new TextDecoder().decode(GLib.file_get_contents(`${folder}/metadata.json`)[1]));
const copy = new StubbedCopy(folder, stubs);
const Preferences = (await copy.import('prefs.js')).default;
copy.remove();

Adw.init();
const window = new Adw.PreferencesWindow();
await new Preferences({...metadata, path: folder}).fillPreferencesWindow(window);
window.present();

/**
 * @param {Gtk.Widget} widget - a widget
 * @yields {Gtk.Widget} it and every widget in it
 */
function* widgets(widget) {
    yield widget;
    for (let child = widget.get_first_child(); child; child = child.get_next_sibling())
        yield* widgets(child);
}

const named = (root, name) => [...widgets(root)].find(w => w.name === name);
const picker = () => Gtk.Window.list_toplevels().find(w => w.name === 'quillane-shortcut-dialog' && w.visible);

/**
 * Answers the test's command on standard output.
 *
 * @param {string} command - rows, record or picker
 */
function answer(command) {
    if (command === 'rows') {
        for (const row of [...widgets(window)].filter(w => w instanceof Adw.ActionRow && w.name.startsWith('quillane-'))) {
            const value = [...widgets(row)].find(w => w instanceof Gtk.ShortcutLabel || w instanceof Gtk.Switch);
            print(`${row.title}|${row.subtitle}|${value instanceof Gtk.Switch ? value.active : value.accelerator}`);
        }
        print('end');
    } else if (command === 'record') {
        named(window, 'quillane-hot-key').emit('activated');
        const shown = () => {
            if (!picker()?.get_mapped())
                return GLib.SOURCE_CONTINUE;
            print('recording');
            return GLib.SOURCE_REMOVE;
        };
        GLib.timeout_add(GLib.PRIORITY_DEFAULT, 10, shown);
    } else if (command === 'picker') {
        print(picker() ? [...widgets(picker())].find(w => w instanceof Adw.StatusPage).title : 'closed');
    }
}

const input = new Gio.DataInputStream({base_stream: Gio.File.new_for_path(commands).read(null)});
const loop = new GLib.MainLoop(null, false);
const next = () => input.read_line_async(GLib.PRIORITY_DEFAULT, null, (stream, result) => {
    const [line] = stream.read_line_finish_utf8(result);
    if (line === null) {
        loop.quit();
        return;
    }
    answer(line);
    next();
});
next();
loop.run();
