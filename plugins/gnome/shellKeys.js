// Key combinations as the preferences record them: the ones the application takes for its hot
// key (modifiers with Ctrl or Alt among them, then a letter, a digit or F1 to F12; not Ctrl+Alt
// with a function key, which switches virtual terminals), and who in GNOME holds one already
// (the window manager's, the shell's and the settings daemon's keybindings, custom ones too).
import Gdk from 'gi://Gdk';
import Gio from 'gi://Gio';
import Gtk from 'gi://Gtk';

const shortcutSchemas = {
    'org.gnome.desktop.wm.keybindings': 'GNOME\'s window manager',
    'org.gnome.mutter.keybindings': 'GNOME\'s window manager',
    'org.gnome.mutter.wayland.keybindings': 'GNOME\'s window manager',
    'org.gnome.shell.keybindings': 'GNOME Shell',
    'org.gnome.settings-daemon.plugins.media-keys': 'GNOME\'s settings',
};
const customSchema = 'org.gnome.settings-daemon.plugins.media-keys.custom-keybinding';
const modifierKeys = ['Control_L', 'Control_R', 'Alt_L', 'Alt_R', 'Shift_L', 'Shift_R', 'Super_L', 'Super_R',
    'Meta_L', 'Meta_R', 'ISO_Level3_Shift'];

/**
 * The combination of a key pressed, its key taken without Shift so that Shift+1 is 1.
 *
 * @param {Gdk.Display} display - where it was pressed
 * @param {number} keycode - the key's hardware code
 * @param {Gdk.ModifierType} modifiers - the modifiers held
 * @returns {object|null} its `label` and `accelerator`, or why the application can't take it
 *   (`refused`); null for a modifier alone
 */
export function combinationOf(display, keycode, modifiers) {
    const [, keyval] = display.translate_key(keycode, 0, 0);
    const name = Gdk.keyval_name(Gdk.keyval_to_lower(keyval)) ?? '';
    if (modifierKeys.includes(name))
        return null;
    const label = Gtk.accelerator_get_label(Gdk.keyval_to_lower(keyval), modifiers);
    const ctrl = (modifiers & Gdk.ModifierType.CONTROL_MASK) !== 0;
    const alt = (modifiers & Gdk.ModifierType.ALT_MASK) !== 0;
    const functionKey = /^F([1-9]|1[0-2])$/.test(name);
    if (!/^[a-z0-9]$/.test(name) && !functionKey)
        return {label, refused: `${label} can't be the hot key: it takes a letter, a digit or F1 to F12`};
    if (!ctrl && !alt)
        return {label, refused: `${label} can't be the hot key: it takes Ctrl or Alt`};
    if (ctrl && alt && functionKey)
        return {label, refused: `${label} can't be the hot key: it switches virtual terminals`};
    return {label, accelerator: Gtk.accelerator_name(Gdk.keyval_to_lower(keyval), modifiers)};
}

/**
 * @param {string} a - an accelerator, as GNOME writes it
 * @param {string} b - another
 * @returns {boolean} whether both are the same combination
 */
function sameCombination(a, b) {
    const [, keyA, modsA] = Gtk.accelerator_parse(a);
    const [, keyB, modsB] = Gtk.accelerator_parse(b);
    return keyA !== 0 && keyA === keyB && modsA === modsB;
}

/**
 * @param {string} id - a settings schema's
 * @returns {Gio.SettingsSchema|null} it, where it is installed
 */
function schemaOf(id) {
    return Gio.SettingsSchemaSource.get_default()?.lookup(id, true) ?? null;
}

/**
 * @param {string} accelerator - a combination, as GNOME writes it
 * @returns {string|null} the name of GNOME's binding that holds it, and whose it is; null when
 *   none does
 */
export function holderOf(accelerator) {
    for (const [id, whose] of Object.entries(shortcutSchemas)) {
        const schema = schemaOf(id);
        if (!schema)
            continue;
        const settings = new Gio.Settings({settings_schema: schema});
        for (const key of schema.list_keys()) {
            const type = schema.get_key(key).get_value_type().dup_string();
            const bindings = type === 's' ? [settings.get_string(key)] : [];
            if (type === 'as')
                bindings.push(...settings.get_strv(key));
            if (bindings.some(binding => sameCombination(binding, accelerator)))
                return `${whose}: ${schema.get_key(key).get_summary() ?? key}`;
        }
    }
    const custom = schemaOf(customSchema);
    const mediaKeys = schemaOf('org.gnome.settings-daemon.plugins.media-keys');
    if (!custom || !mediaKeys?.has_key('custom-keybindings'))
        return null;
    for (const path of new Gio.Settings({settings_schema: mediaKeys}).get_strv('custom-keybindings')) {
        const settings = new Gio.Settings({settings_schema: custom, path});
        if (sameCombination(settings.get_string('binding'), accelerator))
            return `your shortcut ${settings.get_string('name')}`;
    }
    return null;
}
