#!/usr/bin/env bash
# Installs what is missing, builds, and starts the panel (with its local hub).
set -euo pipefail
cd "$(dirname "$0")"
. tools/pacotes.sh
instalar_pacotes
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target lumeride
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "run.sh: no display (DISPLAY or WAYLAND_DISPLAY) to open the panel on" >&2
  exit 1
fi
# Chromium's sandbox cannot run as root; as a normal user it stays on.
if [ "$(id -u)" -eq 0 ]; then export QTWEBENGINE_DISABLE_SANDBOX=1; fi
exec ./build/lumeride "$@"
