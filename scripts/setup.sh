#!/usr/bin/env bash
# Installs every Debian package the build and the tests need. Idempotent and quiet when all is there.
set -euo pipefail

native_packages=(
  build-essential cmake ninja-build ccache pkg-config python3
  clang-14 libclang-rt-14-dev lld-14
  googletest libgtest-dev libbenchmark-dev libboost-context-dev
  zlib1g-dev liblzma-dev libpng-dev libjpeg62-turbo-dev
  libssl-dev openssl
  g++-aarch64-linux-gnu qemu-user
  libgles-dev libegl-dev libegl-mesa0 libgl1-mesa-dri
  libmimalloc-dev libjemalloc-dev
  nlohmann-json3-dev
  libavformat-dev libavcodec-dev libswscale-dev libswresample-dev libavutil-dev
)
arm64_packages=(
  libc6:arm64 libstdc++6:arm64 zlib1g-dev:arm64 liblzma-dev:arm64 libpng-dev:arm64
  libjpeg62-turbo-dev:arm64 libegl-dev:arm64 libgles-dev:arm64
  libavformat-dev:arm64 libavcodec-dev:arm64 libswscale-dev:arm64 libswresample-dev:arm64 libavutil-dev:arm64
)

sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)

missing=()
for p in "${native_packages[@]}" "${arm64_packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "setup: installing ${missing[*]}"
if ! dpkg --print-foreign-architectures | grep -qx arm64; then
  "${sudo_cmd[@]}" dpkg --add-architecture arm64
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
