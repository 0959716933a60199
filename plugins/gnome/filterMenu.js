// What the status menu holds, in its order and with its titles, as a GNOME menu: the glasses,
// the text through them and the lens leak (where the picture is solved for the glasses),
// Stronger Privacy, Invert, the displays, and Quit. It shows only what the application says: its
// marks and its slider follow the application's state, and a choice is a call to it.
import GLib from 'gi://GLib';
import Pango from 'gi://Pango';
import St from 'gi://St';
import * as PopupMenu from 'resource:///org/gnome/shell/ui/popupMenu.js';
import * as Slider from 'resource:///org/gnome/shell/ui/slider.js';

export const glassesTitles = {red: 'Red Glasses', green: 'Green Glasses (classic dots)', blue: 'Blue Glasses'};
const textLevels = [
    {level: 0.13, title: 'Dark (easiest to read with glasses)'},
    {level: 0.5, title: 'Medium'},
    {level: 0.7, title: 'Light (hardest to read without glasses)'},
];
const maximumLensLeak = 0.25;

/**
 * Whether a text level the application told is one of the menu's: the application writes its
 * floats as their decimals.
 *
 * @param {number|null} a - the level told
 * @param {number} b - the menu's level
 * @returns {boolean}
 */
function sameLevel(a, b) {
    return a !== null && Math.abs(a - b) < 1e-6;
}

/**
 * @param {PopupMenu.PopupBaseMenuItem} item - an item of the menu
 * @param {boolean} on - whether it shows a check mark
 */
function checked(item, on) {
    item.setOrnament(on ? PopupMenu.Ornament.CHECK : PopupMenu.Ornament.NONE);
}

export class FilterMenu {
    // Fills `menu` (a PopupMenuBase) with the items, which call `quillane`.
    constructor(menu, quillane) {
        this._quillane = quillane;
        this._state = {running: false};
        this._notRunning = new PopupMenu.PopupMenuItem('Quillane is not running: switch the filter on to start it.');
        this._notRunning.setSensitive(false);
        menu.addMenuItem(this._notRunning);
        this._items = new PopupMenu.PopupMenuSection();
        menu.addMenuItem(this._items);
        this._glasses = Object.entries(glassesTitles).map(([glasses, title]) =>
            this._addItem(this._items, title, () => quillane.set('Glasses', new GLib.Variant('s', glasses))));
        // A separator first in a section would not show: GNOME hides it there (and one that
        // follows another, as this one does without the section).
        this._items.addMenuItem(new PopupMenu.PopupSeparatorMenuItem());
        this._solved = new PopupMenu.PopupMenuSection();
        this._items.addMenuItem(this._solved);
        this._addTextLevels(this._solved);
        this._addLensLeak(this._solved);
        this._items.addMenuItem(new PopupMenu.PopupSeparatorMenuItem());
        this._stronger = this._addItem(this._items, 'Stronger Privacy (dimmer page)',
            () => quillane.set('StrongerPrivacy', new GLib.Variant('b', !this._state.strongerPrivacy)));
        this._items.addMenuItem(new PopupMenu.PopupSeparatorMenuItem());
        this._invert = this._addItem(this._items, 'Invert (for Dark Mode)',
            () => quillane.set('Invert', new GLib.Variant('b', !this._state.invert)));
        this._items.addMenuItem(new PopupMenu.PopupSeparatorMenuItem());
        this._displays = new PopupMenu.PopupSubMenuMenuItem('Displays');
        this._items.addMenuItem(this._displays);
        this._displaysShown = '';
        this._items.addMenuItem(new PopupMenu.PopupSeparatorMenuItem());
        this._addItem(this._items, 'Quit Quillane', () => quillane.quit());
        this.show(this._state);
    }

    // Shows the application's state (Quillane.state).
    show(state) {
        this._state = state;
        this._notRunning.visible = !state.running;
        this._items.actor.visible = state.running;
        if (!state.running)
            return;
        Object.keys(glassesTitles).forEach((glasses, i) => checked(this._glasses[i], glasses === state.glasses));
        // As the status menu: with red and blue glasses, and with green ones under Stronger Privacy.
        this._solved.actor.visible = state.glasses === 'red' || state.glasses === 'blue' ||
            (state.glasses === 'green' && state.strongerPrivacy);
        textLevels.forEach(({level}, i) => checked(this._levels[i], sameLevel(state.textLevel, level)));
        this._showLensLeak(state.lensLeak ?? 0);
        checked(this._stronger, state.strongerPrivacy);
        checked(this._invert, state.invert);
        this._showDisplays(state.displays);
    }

    _addItem(section, title, activated) {
        const item = new PopupMenu.PopupMenuItem(title);
        item.connect('activate', activated);
        section.addMenuItem(item);
        return item;
    }

    _addTextLevels(section) {
        const heading = new PopupMenu.PopupMenuItem('Text Through the Glasses');
        heading.setSensitive(false);
        section.addMenuItem(heading);
        this._levels = textLevels.map(({level, title}) =>
            this._addItem(section, title, () => this._quillane.set('TextLevel', new GLib.Variant('d', level))));
    }

    // The label, the slider and its hint; moving the slider sets the lens leak in steps of 0.01,
    // as the status menu's does, and the label says what the application took.
    _addLensLeak(section) {
        section.addMenuItem(new PopupMenu.PopupSeparatorMenuItem());
        const item = new PopupMenu.PopupBaseMenuItem({activate: false, style_class: 'quillane-lens-leak'});
        const box = new St.BoxLayout({vertical: true, x_expand: true});
        this._lensLeakLabel = new St.Label();
        this._slider = new Slider.Slider(0);
        this._slider.accessible_name = 'Lens Leak Correction';
        const hint = new St.Label({text: 'Dots visible through the glasses? Raise until they go.', style_class: 'quillane-hint'});
        hint.clutter_text.set({line_wrap: true, ellipsize: Pango.EllipsizeMode.NONE});
        box.add_child(this._lensLeakLabel);
        box.add_child(this._slider);
        box.add_child(hint);
        item.add_child(box);
        section.addMenuItem(item);
        this._dragging = false;
        this._slider.connect('drag-begin', () => (this._dragging = true));
        this._slider.connect('drag-end', () => {
            this._dragging = false;
            this._showLensLeak(this._state.lensLeak ?? 0);
        });
        this._slider.connect('notify::value', () => {
            const leak = Math.round(this._slider.value * maximumLensLeak * 100) / 100;
            if (leak !== this._state.lensLeak)
                this._quillane.set('LensLeak', new GLib.Variant('d', leak));
        });
    }

    _showLensLeak(leak) {
        this._lensLeakLabel.text = `Lens Leak Correction: ${Math.round(leak * 100)}%`;
        // A slider in the user's hand stays there.
        if (!this._dragging && Math.abs(this._slider.value * maximumLensLeak - leak) >= 0.005)
            this._slider.value = leak / maximumLensLeak;
    }

    // One item a display, checked while the filter covers it; made anew when the list changed.
    _showDisplays(displays) {
        const shown = JSON.stringify(displays);
        if (shown === this._displaysShown)
            return;
        this._displaysShown = shown;
        this._displays.menu.removeAll();
        for (const display of displays) {
            const item = this._addItem(this._displays.menu, display.title, () => {
                const excluded = this._state.excludedDisplays.filter(n => n !== display.name);
                if (display.covered)
                    excluded.push(display.name);
                this._quillane.set('ExcludedDisplays', new GLib.Variant('as', excluded));
            });
            checked(item, display.covered);
        }
    }
}
