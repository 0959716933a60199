# shellcheck shell=bash
# How a headless Wayland desktop is started and waited for: KWin (5.27 and 6) or GNOME Shell
# (43 to 50) on Mesa's software renderer, on buses and in folders of its own. Sourced, not run,
# by scripts/run and scripts/packaged-self-test, and run by the tests' sessions through
# scripts/headless-desktop.

# shellcheck source=scripts/lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

# How long a desktop may take to come up, in tenths of a second: a minute or more in a virtual
# machine under software emulation.
desktop_patience=3000

# A method call on the desktop's session bus: `desktop_call SERVICE PATH METHOD [ARGUMENT…]`.
desktop_call() {
  gdbus call --session --dest "$1" --object-path "$2" --method "$3" "${@:4}"
}

# Whether GNOME Shell runs the extension UUID: it answered that it enabled it, and its state is
# then 1 (GNOME 45 and later run a module extension after they answered).
gnome_runs() {
  desktop_call org.gnome.Shell /org/gnome/Shell org.gnome.Shell.Extensions.EnableExtension "$1" | grep -q true &&
    desktop_call org.gnome.Shell /org/gnome/Shell org.gnome.Shell.Extensions.GetExtensionInfo "$1" |
    grep -q "'state': <1.0>"
}

gnome_up() {
  [ -S "$XDG_RUNTIME_DIR/$WAYLAND_DISPLAY" ] &&
    desktop_call org.gnome.Shell /org/gnome/Shell org.gnome.Shell.Extensions.ListExtensions
}

kwin_ready() {
  [ -S "$XDG_RUNTIME_DIR/$WAYLAND_DISPLAY" ] &&
    desktop_call org.kde.KWin /KWin org.freedesktop.DBus.Peer.Ping &&
    desktop_call org.kde.KWin.ScreenShot2 /org/kde/KWin/ScreenShot2 org.freedesktop.DBus.Peer.Ping
}

# Starts a desktop in the folder DIR (made if missing) and waits until it is ready:
#   desktop_start kwin DIR WIDTHxHEIGHT [--outputs N] [--scale S] [--effects FOLDER]
#   desktop_start gnome DIR WIDTHxHEIGHT [--outputs N] [--extension FOLDER]… [--enable UUID]…
# kwin: N outputs side by side at scale S (1), each WIDTH × HEIGHT logical pixels, Quillane's
# effect found among the Qt plug-ins of FOLDER (without it, KWin has none of Quillane's), the
# screenshot service answering any caller. gnome: N monitors (1) of WIDTH × HEIGHT device pixels,
# each FOLDER installed as an extension of the session's user, then each UUID enabled, in order,
# and running. Exports the variables a client of the desktop needs (those of
# desktop_variables) and sets desktop_pid to the compositor's process; the compositor's log is
# DIR/kwin.log or DIR/shell.log. The processes are jobs of the calling shell (stop_jobs ends them).
# shellcheck disable=SC2034 # desktop_pid is for the scripts that source this file
desktop_start() {
  local kind=$1 dir=$2 size=$3 outputs=1 scale=1 effects="" extensions=() enable=() i
  shift 3
  while [ $# -gt 0 ]; do
    case "$1" in
      --outputs) outputs=$2 ;;
      --scale) scale=$2 ;;
      --effects) effects=$2 ;;
      --extension) extensions+=("$2") ;;
      --enable) enable+=("$2") ;;
      *) echo "desktop_start: unknown option $1" >&2; return 2 ;;
    esac
    shift 2
  done
  mkdir -p "$dir"/{run,home,config,cache,data}
  chmod 700 "$dir/run"
  # The services the bus starts (dconf among them) must see the same folders as the desktop, or
  # they keep what they are given elsewhere.
  export XDG_RUNTIME_DIR="$dir/run" HOME="$dir/home" XDG_CONFIG_HOME="$dir/config" XDG_CACHE_HOME="$dir/cache" \
    XDG_DATA_HOME="$dir/data" XDG_SESSION_TYPE=wayland WAYLAND_DISPLAY=wayland-quillane DISPLAY=
  desktop_bus "$dir/bus" DBUS_SESSION_BUS_ADDRESS || return 1
  case "$kind" in
    kwin)
      # KWin's binary may carry a file capability that a container does not grant; a copy has none.
      cp /usr/bin/kwin_wayland "$dir/kwin_wayland"
      # KWin 6's own screen locker locks a session idle for five minutes, which a test under slow
      # emulation can be; its greeter can't start here.
      printf '[Daemon]\nAutolock=false\nLockOnResume=false\n' > "$XDG_CONFIG_HOME/kscreenlockerrc"
      # No animations: each of their frames costs on the software renderer, and tests wait for
      # the screen to settle.
      printf '[KDE]\nAnimationDurationFactor=0\n' > "$XDG_CONFIG_HOME/kdeglobals"
      # KWin 6 gives an output without a physical size scale 1 whatever --scale says, unless its
      # outputs' settings name one (KWin 5 reads no such file).
      {
        printf '[{"name": "outputs", "data": ['
        for ((i = 0; i < outputs; i++)); do
          printf '%s{"connectorName": "Virtual-%d", "scale": %s}' "$([ "$i" = 0 ] || echo ', ')" "$i" "$scale"
        done
        printf ']}, {"name": "setups", "data": []}]\n'
      } > "$XDG_CONFIG_HOME/kwinoutputconfig.json"
      KWIN_SCREENSHOT_NO_PERMISSION_CHECKS=1 KWIN_WAYLAND_NO_PERMISSION_CHECKS=1 QT_PLUGIN_PATH=$effects "$dir/kwin_wayland" --virtual \
        --width "${size%x*}" --height "${size#*x}" --output-count "$outputs" --scale "$scale" \
        --socket "$WAYLAND_DISPLAY" > "$dir/kwin.log" 2>&1 &
      desktop_pid=$!
      eventually "$desktop_patience" kwin_ready || { cat "$dir/kwin.log" >&2; return 1; }
      ;;
    gnome)
      mkdir -p "$XDG_DATA_HOME/gnome-shell/extensions"
      for i in "${extensions[@]}"; do cp -r "$i" "$XDG_DATA_HOME/gnome-shell/extensions/"; done
      # The shell wants a system bus too (its login manager); an empty one of its own does.
      desktop_bus "$dir/system-bus" DBUS_SYSTEM_BUS_ADDRESS || return 1
      local monitors=()
      for ((i = 0; i < outputs; i++)); do monitors+=(--virtual-monitor "$size"); done
      gnome-shell --headless --wayland --no-x11 --wayland-display "$WAYLAND_DISPLAY" "${monitors[@]}" \
        > "$dir/shell.log" 2>&1 &
      desktop_pid=$!
      eventually "$desktop_patience" gnome_up || { cat "$dir/shell.log" >&2; return 1; }
      for i in "${enable[@]}"; do
        eventually "$desktop_patience" gnome_runs "$i" || { cat "$dir/shell.log" >&2; return 1; }
      done
      ;;
    *) echo "desktop_start: no desktop $kind (kwin or gnome)" >&2; return 2 ;;
  esac
}

# The variables desktop_start exports for the desktop's clients.
# shellcheck disable=SC2034 # for the scripts that source this file
desktop_variables=(XDG_RUNTIME_DIR HOME XDG_CONFIG_HOME XDG_CACHE_HOME XDG_DATA_HOME XDG_SESSION_TYPE WAYLAND_DISPLAY
  DISPLAY DBUS_SESSION_BUS_ADDRESS DBUS_SYSTEM_BUS_ADDRESS)

# A bus daemon of the desktop's own listening at PATH, as a job; its address exported as the
# variable NAME: `desktop_bus PATH NAME`.
desktop_bus() {
  dbus-daemon --session --nofork --print-address=1 --address="unix:path=$1" > "$1.address" 2> /dev/null &
  eventually 100 test -s "$1.address" || { echo "desktop_start: no bus at $1" >&2; return 1; }
  export "$2=$(head -n 1 "$1.address")"
}

# The extension's form for the GNOME Shell here: module from 45 on, legacy before.
gnome_form() {
  if [ "$(gnome-shell --version | grep -o '[0-9]\+' | head -n 1)" -lt 45 ]; then echo legacy; else echo module; fi
}
