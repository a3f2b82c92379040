# Shared by the scripts: installs the Debian packages the build, the tests and the
# demo need (only when one is missing), and configures and builds a tree.
# shellcheck shell=bash

PACKAGES=(
  g++ cmake ninja-build pkg-config
  qt6-base-dev qt6-qpa-plugins libqt6test6 libgl-dev
  libfbclient2 firebird-dev firebird3.0-server firebird3.0-utils
  libgtest-dev libgmock-dev python3-jsonschema
  clang libclang-rt-14-dev
  xvfb xauth fonts-ipafont-gothic qt6-translations-l10n
  dpkg-dev desktop-file-utils groff-base lintian appstream librsvg2-bin
  iproute2 procps
  g++-mingw-w64-x86-64-posix wine wine64 wine64-tools libwine-dev nsis locales
  bindfs
)

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

as_root() {
  if [ "$(id -u)" = 0 ]; then "$@"; else sudo "$@"; fi
}

install_packages() {
  local missing=()
  for p in "${PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    as_root apt-get update -qq
    # The server package asks no questions when the front end is non-interactive.
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
  fi
}

# build_tree DIR [cmake options...]
build_tree() {
  local dir=$1; shift
  cmake -S "$ROOT" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
  cmake --build "$dir" -j "$(nproc)"
}
