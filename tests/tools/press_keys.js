// Presses the keys named by their X keysyms, in order, holds them down for a number of
// milliseconds, and lets them go in reverse order, as a keyboard of GNOME's remote desktop
// service: the shell takes them as any other keys, repeating a key held down.
//   gjs press_keys.js 2000 0xffe3 0xffe9 0xffeb 0x70
const {Gio, GLib} = imports.gi;

const bus = Gio.bus_get_sync(Gio.BusType.SESSION, null);
const call = (path, iface, method, parameters, type) => bus.call_sync('org.gnome.Mutter.RemoteDesktop', path,
    iface, method, parameters, type ? new GLib.VariantType(type) : null, Gio.DBusCallFlags.NONE, 5000, null);
const [session] = call('/org/gnome/Mutter/RemoteDesktop', 'org.gnome.Mutter.RemoteDesktop', 'CreateSession', null,
    '(o)').deepUnpack();
const keyboard = 'org.gnome.Mutter.RemoteDesktop.Session';
call(session, keyboard, 'Start', null, null);
const [hold, ...keys] = ARGV.map(Number);
for (const key of keys)
    call(session, keyboard, 'NotifyKeyboardKeysym', new GLib.Variant('(ub)', [key, true]), null);
GLib.usleep(hold * 1000);
for (const key of keys.reverse())
    call(session, keyboard, 'NotifyKeyboardKeysym', new GLib.Variant('(ub)', [key, false]), null);
call(session, keyboard, 'Stop', null, null);
