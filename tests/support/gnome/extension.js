// For Quillane's tests in a GNOME Shell of their own: the shell's Eval call answers them, and
// what changes between screenshots by itself (the overview at start, the clock in the top bar,
// notification banners) is out of the way.
const {GLib} = imports.gi;
const Main = imports.ui.main;

function init() {}

function enable() {
    global.context.unsafe_mode = true;
    // The shell opens the overview as its start-up animation, which may come after this, and
    // marks the overview shown only after its 'startup-complete': closed once that is done.
    if (Main.layoutManager._startingUp) {
        Main.layoutManager.connect('startup-complete', () => GLib.idle_add(GLib.PRIORITY_DEFAULT, () => {
            Main.overview.hide();
            return GLib.SOURCE_REMOVE;
        }));
    } else {
        Main.overview.hide();
    }
    // The panel itself: the layout manager shows its box again whenever the overview or a
    // fullscreen window comes and goes.
    Main.panel.hide();
    Main.messageTray.bannerBlocked = true;
}

function disable() {}
