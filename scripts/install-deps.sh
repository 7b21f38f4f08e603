#!/usr/bin/env bash
# Installs every Debian 12 package the project needs to build, run and test. Idempotent: installs only what is
# missing, and refreshes the package lists only when something must be installed.
set -euo pipefail

packages=(
    # toolchain
    g++ lld cmake ninja-build ccache pkg-config
    # archives: the library, its command-line tool, and the tools tests make fixtures with
    libarchive-dev zlib1g-dev libdeflate-dev libarchive-tools 7zip zip unzip cpio binutils libzstd-dev zstd xz-utils bzip2
    # model and support libraries
    nlohmann-json3-dev libicu-dev libre2-dev libfmt-dev uuid-dev
    # platform: keyring, journal, session bus, sound
    libsecret-1-dev libsystemd-dev libsdbus-c++-dev libcanberra-dev
    # desktop program
    qt6-base-dev qcoro-qt6-dev qt6-pdf-dev
    # the SVG icon engine that draws the bundled fallback icons
    libqt6svg6
    # file-manager extension: the Nautilus module API
    libnautilus-extension-dev
    # tests: unit test framework, a private session bus, a keyring daemon, and the JSON checks of the bench smoke test
    libgtest-dev libgmock-dev dbus dbus-bin gnome-keyring libsecret-tools python3
    # the end-to-end test runs the real program on a virtual display, looks at its windows and drives them
    xvfb xauth x11-utils xdotool
    # the Debian package: its dependencies found by dpkg-shlibdeps
    dpkg-dev
)

missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q '^install ok installed$'; then
        missing+=("$package")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
    sudo_cmd=(sudo)
fi

echo "Installing: ${missing[*]}"
"${sudo_cmd[@]}" apt-get update -q
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
