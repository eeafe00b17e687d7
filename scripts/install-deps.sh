#!/usr/bin/env bash
# Installs the Debian/Ubuntu packages that building, running and testing need, when missing.
set -euo pipefail

packages=(
    g++ cmake make pkg-config
    qt6-base-dev libgl1-mesa-dev qt6-gtk-platformtheme libblkid-dev libxxhash-dev
    libgtest-dev libgmock-dev googletest libbenchmark-dev
    fonts-liberation dbus-daemon
    dpkg-dev file desktop-file-utils appstream
    xvfb xauth xdotool x11-apps imagemagick
    mount e2fsprogs xfsprogs dosfstools exfatprogs exfat-fuse fusefat
    hyperfine rsync time clang-format strace
    g++-mingw-w64-x86-64-posix wine64 wine nsis
)

missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$package")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=()
[ "$(id -u)" -ne 0 ] && sudo=(sudo)
"${sudo[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
