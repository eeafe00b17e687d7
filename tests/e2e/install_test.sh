#!/usr/bin/env bash
# `make install` into a temporary prefix: the files land in their places, the desktop files validate,
# both programs answer --version (the window program --help too) without a display, and the installed
# window finds its samples in share/ossaline at its first start.
# Usage: install_test.sh BUILD_DIR VERSION APP_ID
set -u
build=$1 version=$2 id=$3
root=$(mktemp -d)
trap 'kill "$window" 2>/dev/null; wait "$window" 2>/dev/null; rm -rf "$root"' EXIT
window=
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }

# Naming the component keeps the build's install_manifest.txt, which lists a real `make install`.
cmake --install "$build" --component Unspecified --prefix "$root/usr" >/dev/null || { echo "cmake --install failed"; exit 1; }
prefix=$root/usr
for file in bin/ossaline bin/ossaline-cli share/ossaline/HAND-M.CUR share/ossaline/Samples/Welcome.txt \
    "share/applications/$id.desktop" "share/metainfo/$id.metainfo.xml" \
    share/man/man1/ossaline.1.gz share/man/man1/ossaline-cli.1.gz; do
    [ -f "$prefix/$file" ] || fail "$file is not installed"
done
for size in 16 22 24 32 48 64 128 256; do
    [ -f "$prefix/share/icons/hicolor/${size}x${size}/apps/ossaline.png" ] || fail "no ${size}x${size} icon"
done
[ -e "$prefix/bin/HAND-M.CUR" ] && fail "the pointer is installed beside the binary"

desktop-file-validate "$prefix/share/applications/$id.desktop" || fail "desktop-file-validate"
appstreamcli validate --no-net "$prefix/share/metainfo/$id.metainfo.xml" >"$root/appstream.txt" 2>&1 ||
    { cat "$root/appstream.txt"; fail "appstreamcli validate"; }
grep -q "<release version=\"$version\"" "$prefix/share/metainfo/$id.metainfo.xml" || fail "metainfo has no release $version"
zcat "$prefix/share/man/man1/ossaline.1.gz" | grep -q "Ossaline $version" || fail "the manual page has no version"

headless=(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM)
help=$("${headless[@]}" "$prefix/bin/ossaline" --help 2>&1) || fail "ossaline --help exited $?"
grep -q "^Usage: .*ossaline" <<<"$help" && grep -q -- "--version" <<<"$help" || fail "ossaline --help printed: $help"
out=$("${headless[@]}" "$prefix/bin/ossaline" --version 2>&1)
[ "$out" = "Ossaline $version" ] || fail "ossaline --version printed: $out"
out=$("${headless[@]}" "$prefix/bin/ossaline" -v 2>&1)
[ "$out" = "Ossaline $version" ] || fail "ossaline -v printed: $out"
"${headless[@]}" "$prefix/bin/ossaline" -h 2>&1 | grep -q "^Usage: .*ossaline" || fail "ossaline -h printed no help"
# Qt's own one-dash words go to the window (which finds no display here), not to -v or -h letter by letter.
for option in -reverse "-stylesheet x" "-platformtheme gtk3"; do
    # shellcheck disable=SC2086
    out=$("${headless[@]}" "$prefix/bin/ossaline" $option 2>&1) &&
        fail "ossaline $option exited 0 without a display: $out"
    grep -q -e "^Usage:" -e "^Ossaline $version" <<<"$out" && fail "ossaline $option printed: $out"
done
out=$("$prefix/bin/ossaline-cli" --version 2>&1)
[ "$out" = "ossaline-cli $version" ] || fail "ossaline-cli --version printed: $out"

# The first start records the inventory of the samples; an empty one means they were not found.
settings="$root/config/Vantrel/Ossaline Software.ini"
XDG_CONFIG_HOME=$root/config QT_QPA_PLATFORM=offscreen "$prefix/bin/ossaline" >"$root/window.txt" 2>&1 &
window=$!
for _ in $(seq 100); do
    grep -q "^Snapshot=" "$settings" 2>/dev/null && break
    sleep 0.2
done
grep -q "^Snapshot=." "$settings" 2>/dev/null || { cat "$root/window.txt"; fail "no sample inventory in $settings"; }

[ "$failures" -eq 0 ] && echo "installed layout, desktop files, versions and first start are right"
exit "$failures"
