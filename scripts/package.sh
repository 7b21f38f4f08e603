#!/usr/bin/env bash
# Builds the Debian package kestro_<version>_amd64.deb.
#
#   scripts/package.sh [--output DIR]
#       installs what is missing, makes a release build in build/package and packages its install (into dist/
#       unless DIR is given);
#   scripts/package.sh --staged ROOT [--output DIR] [--uncompressed]
#       packages an install already staged under ROOT (`DESTDIR=ROOT cmake --install BUILD --prefix /usr`), as the
#       test suite does with its own build.
#
# Run-time dependencies: the shared libraries of every program, helper and module, as dpkg-shlibdeps finds them,
# and what they load or run without linking it: the 7-Zip tool and Qt's SVG plugins. Qt's X11 (xcb) platform plugin
# comes with libqt6gui6, which the programs link; qt6-qpa-plugins holds only the VNC and TUIO plugins. Opening
# entries and folders with the desktop's programs goes through xdg-open, which is recommended. The desktop's caches
# (menu entries, MIME handlers, icons) follow through the triggers their Debian packages declare, so the package
# needs no maintainer scripts and `apt remove kestro` leaves nothing behind.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

staged=""
output="$root/dist"
compression=(-Zxz)
while [ $# -gt 0 ]; do
    case "$1" in
    --staged) staged="$2"; shift 2 ;;
    --output) output="$2"; shift 2 ;;
    --uncompressed) compression=(-Znone); shift ;;
    *) echo "usage: $0 [--staged ROOT] [--output DIR] [--uncompressed]" >&2; exit 64 ;;
    esac
done

version="$(sed -n 's/^project(Kestro VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")"
architecture="$(dpkg --print-architecture)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

if [ -z "$staged" ]; then
    "$root/scripts/install-deps.sh"
    build="$root/build/package"
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKESTRO_BUILD_TESTS=OFF \
        -DCMAKE_INSTALL_PREFIX=/usr
    cmake --build "$build"
    staged="$work/staged"
    DESTDIR="$staged" cmake --install "$build" --prefix /usr --strip
fi

# dpkg-shlibdeps expects the package's files in debian/<package> with its DEBIAN folder, beside a debian/control
# naming it.
package="$work/debian/kestro"
mkdir -p "$package/DEBIAN"
printf 'Source: kestro\n\nPackage: kestro\nArchitecture: any\n' >"$work/debian/control"
cp -a "$staged/." "$package/"
# Debian's policy asks for files without write access for others and without setuid surprises.
chmod -R u+rwX,go+rX,go-w "$package"

mapfile -t binaries < <(cd "$work" && find ./debian/kestro -type f -exec sh -c 'head -c 4 "$1" | grep -q "ELF"' _ {} \; -print)
shlibsDepends="$(cd "$work" && dpkg-shlibdeps -O "${binaries[@]}" | sed -n 's/^shlibs:Depends=//p')"
depends="$shlibsDepends, 7zip, libqt6svg6"

installedSize="$(du -sk --exclude=DEBIAN "$package" | cut -f1)"
cat >"$package/DEBIAN/control" <<EOF
Package: kestro
Version: $version
Architecture: $architecture
Maintainer: Kestro <feedback@tavmir.com>
Installed-Size: $installedSize
Depends: $depends
Recommends: qt6-wayland, xdg-utils, qt6-image-formats-plugins
Enhances: nautilus
Section: utils
Priority: optional
Homepage: https://tavmir.com/kestro
Description: archive utility for the desktop
 Kestro creates zip and 7z archives, and extracts, lists and tests many archive
 formats (zip, 7z, rar, tar and its compressed kinds, cab, iso and more). It
 splits archives into numbered volumes and joins them again.
 .
 It adds its commands to the context menu of the Files file manager, opens
 archives from the desktop and handles kestro: links.
EOF

mkdir -p "$output"
deb="$output/kestro_${version}_${architecture}.deb"
dpkg-deb --root-owner-group "${compression[@]}" --build "$package" "$deb" >/dev/null
echo "$deb"
