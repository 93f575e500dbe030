# The one list of Debian packages the program needs to build, run and be tested.
# Sourced by run.sh and test.sh; each installs only what is missing.

PACOTES_DEBIAN="
  cmake ninja-build g++ pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins
  qt6-webengine-dev qt6-webengine-dev-tools qt6-webchannel-dev qt6-declarative-dev libqt6webenginecore6-bin
  libgl-dev
  nlohmann-json3-dev libyaml-dev libcurl4-openssl-dev libssl-dev libbrotli-dev libsecret-1-dev
  libgtest-dev libgmock-dev
  xvfb xauth libx11-dev libxi-dev xdotool xclip dbus dbus-x11 gnome-keyring libsecret-tools openbox
  fonts-dejavu-core fonts-symbola
"

pacotes_faltando() {
  local p falta=""
  for p in $PACOTES_DEBIAN; do
    dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q '^install ok installed$' || falta="$falta $p"
  done
  # Debian's nodejs only when the machine has no node of its own
  command -v node >/dev/null 2>&1 || command -v "${LUMERIDE_NODE:-node}" >/dev/null 2>&1 || falta="$falta nodejs"
  echo $falta
}

instalar_pacotes() {
  local falta sudo=""
  falta=$(pacotes_faltando)
  [ -z "$falta" ] && return 0
  [ "$(id -u)" -ne 0 ] && sudo=sudo
  echo "installing: $falta" >&2
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq || return 1
  $sudo apt-get install -y -qq --no-install-recommends $falta >/dev/null || return 1
}
