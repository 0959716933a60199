# Headless Wayland desktops on Mesa's software renderer, each on a session bus and in folders of
# its own under $work, for scripts/run and scripts/packaged-self-test. Sourced, not run; the
# caller sets $work (an empty folder) and ends the desktop's processes with its own jobs.

# Polls `$@` ten times a second for up to `$1` tenths of a second.
eventually() {
  local tries=$1
  shift
  for _ in $(seq "$tries"); do "$@" > /dev/null 2>&1 && return 0; sleep 0.1; done
  return 1
}

# A session bus of the desktop's own, and its Wayland session's folders.
wayland_session() {
  mkdir -m 700 "$work/run"
  export XDG_RUNTIME_DIR="$work/run" XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config" XDG_SESSION_TYPE=wayland
  export WAYLAND_DISPLAY=wayland-quillane
  unset DISPLAY
  dbus-daemon --session --nofork --print-address=1 --address="unix:path=$work/bus" > "$work/bus.address" 2> /dev/null &
  eventually 50 test -s "$work/bus.address"
  DBUS_SESSION_BUS_ADDRESS=$(head -n 1 "$work/bus.address")
  export DBUS_SESSION_BUS_ADDRESS
}

# KWin with one output: start_kwin WIDTH HEIGHT SCALE [folder of Qt plug-ins with the effect].
# KWin's binary may carry a file capability that a container does not grant; a copy has none.
start_kwin() {
  cp /usr/bin/kwin_wayland "$work/kwin_wayland"
  # KWin 6 gives an output without a physical size scale 1 whatever --scale says, unless its
  # outputs' settings name one (KWin 5 reads no such file).
  mkdir -p "$XDG_CONFIG_HOME"
  echo "[{\"name\": \"outputs\", \"data\": [{\"connectorName\": \"Virtual-0\", \"scale\": $3}]},
    {\"name\": \"setups\", \"data\": []}]" > "$XDG_CONFIG_HOME/kwinoutputconfig.json"
  KWIN_SCREENSHOT_NO_PERMISSION_CHECKS=1 QT_PLUGIN_PATH="${4:-}" \
    "$work/kwin_wayland" --virtual --width "$1" --height "$2" --scale "$3" --socket "$WAYLAND_DISPLAY" \
    > "$work/kwin.log" 2>&1 &
  eventually 1200 gdbus call --session --dest org.kde.KWin --object-path /KWin \
    --method org.freedesktop.DBus.Peer.Ping || { cat "$work/kwin.log" >&2; return 1; }
}

# GNOME Shell with one monitor of WIDTHxHEIGHT and Quillane's extension enabled: start_gnome
# SIZE [the extension's folder, installed for the session's user; else the system's]. The shell
# wants a system bus too; an empty one does.
start_gnome() {
  if [ -n "${2:-}" ]; then
    mkdir -p "$XDG_DATA_HOME/gnome-shell/extensions"
    cp -r "$2" "$XDG_DATA_HOME/gnome-shell/extensions/"
  fi
  dbus-daemon --session --nofork --print-address=1 --address="unix:path=$work/system-bus" \
    > "$work/system-bus.address" 2> /dev/null &
  eventually 50 test -s "$work/system-bus.address"
  DBUS_SYSTEM_BUS_ADDRESS=$(head -n 1 "$work/system-bus.address") gnome-shell --headless --wayland --no-x11 \
    --wayland-display "$WAYLAND_DISPLAY" --virtual-monitor "$1" > "$work/shell.log" 2>&1 &
  eventually 600 sh -c 'gdbus call --session --dest org.gnome.Shell --object-path /org/gnome/Shell \
    --method org.gnome.Shell.Extensions.EnableExtension quillane@quillane.local | grep -q true' ||
    { cat "$work/shell.log" >&2; return 1; }
  # GNOME 45 and later enable a module extension after they answered: it is running once its
  # state is 1.
  eventually 600 sh -c "gdbus call --session --dest org.gnome.Shell --object-path /org/gnome/Shell \
    --method org.gnome.Shell.Extensions.GetExtensionInfo quillane@quillane.local | grep -q \"'state': <1.0>\"" ||
    { cat "$work/shell.log" >&2; return 1; }
}

# The extension's form for the GNOME Shell here: module from 45 on, legacy before.
gnome_form() {
  if [ "$(gnome-shell --version | grep -o '[0-9]\+' | head -n 1)" -lt 45 ]; then echo legacy; else echo module; fi
}
