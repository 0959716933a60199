// For Quillane's tests in a GNOME Shell of their own: the shell's Eval call answers them, and
// what changes between screenshots by itself (the overview at start, the clock in the top bar,
// notification banners) is out of the way.
const Main = imports.ui.main;

function init() {}

function enable() {
    global.context.unsafe_mode = true;
    Main.overview.hide();
    Main.layoutManager.panelBox.hide();
    Main.messageTray.bannerBlocked = true;
}

function disable() {}
