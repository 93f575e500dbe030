#!/bin/sh
# Runs a command with a Secret Service of its own: a private D-Bus session
# whose keyring daemon holds an unlocked login keyring (throwaway password) in
# a throwaway home, removed afterwards. Usage: com_cofre.sh command [args...]
set -eu
base=$(mktemp -d "${TMPDIR:-/tmp}/lumeride-cofre-XXXXXX")
trap 'rm -rf "$base"' EXIT INT TERM
mkdir -m 700 "$base/casa" "$base/run"
export HOME="$base/casa" XDG_RUNTIME_DIR="$base/run"
export XDG_DATA_HOME="$HOME/.local/share" XDG_CONFIG_HOME="$HOME/.config" XDG_CACHE_HOME="$HOME/.cache"
unset DISPLAY WAYLAND_DISPLAY GNOME_KEYRING_CONTROL
export LUMERIDE_COFRE_DE_TESTE=1
dbus-run-session -- sh -c '
  printf %s "descartavel" | gnome-keyring-daemon --unlock --components=secrets >/dev/null || exit 1
  "$@"
' com_cofre "$@"
