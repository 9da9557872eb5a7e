#!/usr/bin/env bash
# The project's one dependency list. Installs the Debian 12 packages that are missing (as root),
# or prints the apt-get line to run. Usage: tools/setup.sh build|test
set -euo pipefail

profile=${1:-build}

# Building and running the program.
build_packages=(
    build-essential cmake pkg-config python3
    libssl-dev libzip-dev liblzma-dev zlib1g-dev
    libsdl2-dev libimgui-dev libwebp-dev webp python3-fonttools python3-numpy fonts-unifont
    curl zenity
    gcc-multilib libx11-dev
)
# Running the tests and benchmarks: the reference tools they drive.
test_packages=(
    libgtest-dev libbenchmark-dev
    xdelta3 zip unzip openssl coreutils
    clang libclang-rt-14-dev
    xvfb xdotool imagemagick x11-utils desktop-file-utils libglib2.0-bin shellcheck qemu-user
    openbox wmctrl xclip
    libx11-dev:i386
    e2fsprogs
)

packages=("${build_packages[@]}")
if [ "$profile" = test ]; then
    packages+=("${test_packages[@]}")
fi

# The launcher tests run a 32-bit X11 client of ours, built against the i386 Xlib.
if [ "$profile" = test ] && [ "$(id -u)" -eq 0 ] &&
    ! dpkg --print-foreign-architectures | grep -qx i386; then
    dpkg --add-architecture i386
fi

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}"
else
    echo "Missing packages. Install them with:" >&2
    echo "  sudo apt-get update && sudo apt-get install -y ${missing[*]}" >&2
    exit 1
fi
