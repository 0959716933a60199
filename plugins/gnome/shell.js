// What differs between the GNOME Shell releases the extension runs on (43 to 50), in one place:
// each call is looked up where the shell has it.
import Clutter from 'gi://Clutter';
import GLib from 'gi://GLib';
import Meta from 'gi://Meta';
import St from 'gi://St';
import * as Main from 'resource:///org/gnome/shell/ui/main.js';
import * as QuickSettings from 'resource:///org/gnome/shell/ui/quickSettings.js';

/**
 * @returns {Cogl.Context} the shell's: GNOME 48 reaches it through the stage, GNOME 43 through
 *   Clutter's default backend
 */
export function coglContext() {
    return (global.stage.context?.get_backend() ?? Clutter.get_default_backend()).get_cogl_context();
}

/**
 * A texture of bytes. GNOME 48 and later want Cogl's context first.
 *
 * @param {Uint8Array} bytes - the pixels, row after row
 * @param {Cogl.PixelFormat} format - theirs
 * @param {number} width - in pixels
 * @param {number} height - in pixels
 * @param {number} stride - bytes a row
 * @returns {Cogl.Texture}
 */
export function textureOf(bytes, format, width, height, stride) {
    const image = St.ImageContent.new_with_preferred_size(width, height);
    const data = [new GLib.Bytes(bytes), format, width, height, stride];
    if (image.set_bytes.length > data.length)
        data.unshift(coglContext());
    image.set_bytes(...data);
    return image.get_texture();
}

/**
 * Fullscreen windows composited too, rather than handed straight to the monitor past the stage's
 * effects, or handed to it again: GNOME 48 moved the call to the compositor.
 *
 * @param {boolean} disable - whether they are composited
 */
export function disableUnredirect(disable) {
    if (global.compositor?.disable_unredirect) {
        if (disable)
            global.compositor.disable_unredirect();
        else
            global.compositor.enable_unredirect();
    } else if (disable) {
        Meta.disable_unredirect_for_display(global.display);
    } else {
        Meta.enable_unredirect_for_display(global.display);
    }
}

/**
 * Whether GNOME is to enable the extension again at once, as it does after turning it off when
 * an extension enabled before it went: it is still among the extensions to enable, and the
 * session's mode (the lock screen's too) is one of those it runs in.
 *
 * @param {object} extension - the extension, with its metadata
 * @returns {boolean}
 */
export function staysEnabled(extension) {
    const {uuid} = extension.metadata;
    const modes = extension.metadata['session-modes'] ?? ['user'];
    const userEnabled = !global.settings.get_boolean('disable-user-extensions') &&
        global.settings.get_strv('enabled-extensions').includes(uuid);
    const enabled = (userEnabled || Main.sessionMode.enabledExtensions.includes(uuid)) &&
        !global.settings.get_strv('disabled-extensions').includes(uuid);
    return enabled && (modes.includes(Main.sessionMode.currentMode) || modes.includes(Main.sessionMode.parentMode));
}

/**
 * A Quick Settings toggle's title and subtitle: GNOME 43's has a label alone.
 *
 * @param {string} title - the toggle's
 * @param {string} subtitle - under it
 * @returns {object} the toggle's properties
 */
export function toggleTitles(title, subtitle) {
    return QuickSettings.QuickToggle.find_property('subtitle') ? {title, subtitle} : {label: title};
}

/**
 * Puts the indicator in the top bar's status area, and its items in Quick Settings: GNOME 43
 * and 44 have no call for that.
 *
 * @param {QuickSettings.SystemIndicator} indicator - with its quickSettingsItems
 */
export function addToQuickSettings(indicator) {
    const quickSettings = Main.panel.statusArea.quickSettings;
    if (quickSettings.addExternalIndicator) {
        quickSettings.addExternalIndicator(indicator);
        return;
    }
    quickSettings._indicators.insert_child_at_index(indicator, 0);
    quickSettings._addItems(indicator.quickSettingsItems);
}
