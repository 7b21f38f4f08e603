#!/usr/bin/env bash
# Packages this build's install with scripts/package.sh and checks the package's files and control data, unpacked
# into a throw-away root. It packages the test build itself rather than a release build of its own: a second build
# would take many minutes, while the packaging step is the same for both. The paths are those of this build's
# install prefix (scripts/package.sh builds with /usr).
#   debian-package.sh BUILD_DIR PREFIX NAUTILUS_EXTENSION_DIR
set -euo pipefail
build="$1"
prefix="$2"
extensions="$3"
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

DESTDIR="$work/staged" cmake --install "$build" --prefix "$prefix" >/dev/null
deb="$("$root/scripts/package.sh" --staged "$work/staged" --output "$work" --uncompressed)"
version="$(sed -n 's/^project(Kestro VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")"
[ "$(basename "$deb")" = "kestro_${version}_$(dpkg --print-architecture).deb" ] || fail "package named $deb"

dpkg-deb -I "$deb" >"$work/info"
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = kestro ] || fail "Package is $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version is $(field Version)"
[ -n "$(field Maintainer)" ] && [ -n "$(field Description)" ] || fail "no Maintainer or Description"
# What the programs link, and what they load or run without linking it (libqt6gui6 holds the X11 platform plugin,
# qt6-qpa-plugins only others).
depends=",$(field Depends | tr -d ' '),"
for needed in libqt6gui6 libqt6widgets6 libqt6dbus6 libqt6pdf6 libarchive13 libsecret-1-0 libsystemd0 \
    libsdbus-c++1 libicu72 libre2-9 libfmt9 libcanberra0 libnautilus-extension4 7zip libqt6svg6; do
    grep -Eq ",${needed//+/\\+}(\(|,)" <<<"$depends" || fail "Depends lacks $needed: $depends"
done
grep -Eq ",qt6-qpa-plugins(\(|,)" <<<"$depends" && fail "Depends names qt6-qpa-plugins: $depends"
# Entries and folders open through xdg-open; WebP and other photos preview through Qt's image-format plugins.
recommends=",$(field Recommends | tr -d ' '),"
for wanted in xdg-utils qt6-image-formats-plugins; do
    grep -Eq ",${wanted}(\(|,)" <<<"$recommends" || fail "Recommends lacks $wanted: $recommends"
done
# The desktop's caches follow through their own packages' triggers: nothing is left for scripts to undo.
for script in preinst postinst prerm postrm; do
    grep -q " $script" "$work/info" && fail "the package has a $script script"
done

dpkg-deb -x "$deb" "$work/root"
files=(
    "$prefix/bin/kestro"
    "$prefix/bin/kestro-finder-extension"
    "$prefix/lib/kestro/Contents/Helpers/kestro-archive-worker"
    "$prefix/lib/kestro/Contents/Helpers/kestro-preview-helper"
    "$prefix/lib/kestro/Contents/Info.json"
    "$prefix/share/applications/com.tavmir.kestro.desktop"
    "$prefix/share/dbus-1/services/com.tavmir.kestro.service"
    "$prefix/share/icons/hicolor/scalable/apps/com.tavmir.kestro.svg"
    "$prefix/share/doc/kestro/copyright"
    "$extensions/libkestro-nautilus.so"
)
for file in "${files[@]}"; do
    [ -f "$work/root$file" ] || fail "missing $file"
done
for program in "$prefix/bin/kestro" "$prefix/bin/kestro-finder-extension" \
    "$prefix/lib/kestro/Contents/Helpers/kestro-archive-worker"; do
    [ -x "$work/root$program" ] || fail "$program is not executable"
done
[ "$(readlink "$work/root$prefix/lib/kestro/Contents/Helpers/7zz")" = /usr/bin/7zz ] || fail "7zz is no link to 7zip's"

head -n 1 "$work/root$prefix/share/doc/kestro/copyright" |
    grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
    fail "the copyright file is not in Debian's machine-readable format"

desktop="$work/root$prefix/share/applications/com.tavmir.kestro.desktop"
grep -q '^Exec=kestro %U$' "$desktop" || fail "desktop entry runs $(grep '^Exec=' "$desktop")"
for type in application/zip application/x-7z-compressed x-scheme-handler/kestro; do
    grep -q "^MimeType=.*$type;" "$desktop" || fail "desktop entry lacks $type"
done
service="$work/root$prefix/share/dbus-1/services/com.tavmir.kestro.service"
grep -q "^Exec=$prefix/bin/kestro --background$" "$service" || fail "service runs $(grep '^Exec=' "$service")"

# Every file belongs to root.
dpkg-deb -c "$deb" >"$work/contents"
awk '$2 != "root/root" { print; bad = 1 } END { exit bad }' "$work/contents" || fail "files not owned by root"
[ "$failures" -eq 0 ]
