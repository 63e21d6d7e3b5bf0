#!/usr/bin/env bash
# Installs what building, running and testing the launcher needs (Debian 12), when missing.
set -euo pipefail

packages=(
    build-essential cmake pkg-config git ca-certificates
    libgtk-3-dev libwebkit2gtk-4.1-dev libx11-dev libcurl4-openssl-dev zlib1g-dev libcpp-httplib-dev
    googletest libgtest-dev libbenchmark-dev clang-format libssl-dev libpugixml-dev openssl
    xvfb xauth xdotool x11-utils imagemagick xcompmgr trayer curl python3
    openbox
    fonts-noto-cjk locales
    clang-14 libclang-rt-14-dev
    g++-mingw-w64-x86-64-posix wine wine64
)
if [[ "${1:-}" == "--linux-only" ]]; then
    packages=("${packages[@]/g++-mingw-w64-x86-64-posix/}")
    packages=("${packages[@]/wine64/}")
    packages=("${packages[@]/wine/}")
fi

missing=()
for p in "${packages[@]}"; do
    [[ -z "$p" ]] && continue
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done
if ((${#missing[@]})); then
    echo "Installing: ${missing[*]}"
    sudo_cmd=()
    [[ $(id -u) -ne 0 ]] && sudo_cmd=(sudo)
    "${sudo_cmd[@]}" apt-get update -q
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
