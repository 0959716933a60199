// Quillane in GNOME's own places, as Night Light is: a Quick Settings toggle, "Privacy Filter",
// with the glasses as its subtitle and the status menu's items as its menu, and Quillane's red
// icon in the top bar while the filter is on. Both show what the application says; the toggle
// stays when Quillane is not running, and switching it on then starts Quillane.
//
// One place of control: where a tray shows Quillane's own icon (GNOME's AppIndicator extension,
// a StatusNotifierWatcher on the bus), that icon is the one in the top bar, and this one stays
// out of it; the toggle stays in Quick Settings. On the lock screen neither shows: the filter
// is not switched from there, as the hot key is not.
import Gio from 'gi://Gio';
import GObject from 'gi://GObject';
import * as Main from 'resource:///org/gnome/shell/ui/main.js';
import * as QuickSettings from 'resource:///org/gnome/shell/ui/quickSettings.js';
import {FilterMenu, glassesTitles} from './filterMenu.js';
import {Quillane} from './quillane.js';
import {addToQuickSettings, toggleTitles} from './shell.js';

const title = 'Privacy Filter';
const trayWatcher = 'org.kde.StatusNotifierWatcher';

const FilterToggle = GObject.registerClass(
class FilterToggle extends QuickSettings.QuickMenuToggle {
    _init(icon) {
        super._init({...toggleTitles(title, ''), gicon: icon, toggleMode: false, name: 'quillane-filter-toggle'});
        this.menu.setHeader(icon, title);
        this._subtitle = '';
    }

    // The header only when its subtitle changed: setting its icon again has the shell load the
    // icon anew, and the icons it drops, collected in the middle of a frame, had GJS drop that
    // frame's callbacks.
    show({running, on, glasses}) {
        const subtitle = running && glasses ? glassesTitles[glasses] : '';
        if (subtitle !== this._subtitle) {
            this._subtitle = subtitle;
            this.set(toggleTitles(title, subtitle));
            this.menu.setHeader(this.gicon, title, subtitle);
        }
        this.checked = running && on;
    }
});

export const Panel = GObject.registerClass(
class Panel extends QuickSettings.SystemIndicator {
    // `dir` is the extension's folder: its icon and the application's interface.
    _init(dir) {
        super._init();
        this.name = 'quillane-indicator';
        const icon = Gio.FileIcon.new(Gio.File.new_for_path(`${dir}/quillane-symbolic.svg`));
        this._icon = this._addIndicator();
        this._icon.set({gicon: icon, style_class: 'system-status-icon quillane-on', visible: false});
        this._quillane = new Quillane(dir, () => this._show());
        this._toggle = new FilterToggle(icon);
        this._menu = new FilterMenu(this._toggle.menu, this._quillane);
        this._toggle.connect('clicked', () => this._switch());
        this.quickSettingsItems.push(this._toggle);
        this._trayShown = false;
        this._trayWatch = Gio.bus_watch_name(Gio.BusType.SESSION, trayWatcher, Gio.BusNameWatcherFlags.NONE,
            () => this._trayChanged(true), () => this._trayChanged(false));
        Main.sessionMode.connectObject('updated', () => this._show(), this);
        addToQuickSettings(this);
        this._show();
    }

    destroy() {
        Gio.bus_unwatch_name(this._trayWatch);
        Main.sessionMode.disconnectObject(this);
        this._quillane.destroy();
        for (const item of this.quickSettingsItems) {
            item.menu.destroy();
            item.destroy();
        }
        this.quickSettingsItems = [];
        super.destroy();
    }

    _switch() {
        const {running, on} = this._quillane.state;
        if (running && on) {
            this._quillane.turnOff();
            return;
        }
        this._quillane.turnOn(why => Main.notify('The privacy filter is off', `Quillane could not be started: ${why}`));
    }

    _trayChanged(shown) {
        this._trayShown = shown;
        this._show();
    }

    _show() {
        const state = this._quillane.state;
        const locked = Main.sessionMode.isLocked;
        this._toggle.show(state);
        this._toggle.visible = !locked;
        this._menu.show(state);
        this._icon.visible = state.running && state.on && !this._trayShown && !locked;
    }
});
