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

# Another install may hold the package manager's lock, or the updates a fresh machine
# runs at boot: each step waits for it, at most lock_wait seconds, and says so.
lock_wait=600
waiting="setup: waiting for the package manager's lock, held by another install or the updates a fresh machine runs at boot (at most $lock_wait s)"
lock_errors='Could not get lock|lock was locked by another process'
said_waiting=0
# Runs a package command as root, its standard output dropped. apt-get waits for the dpkg
# lock itself (DPkg::Lock::Timeout, given below), and its line "Waiting for cache lock"
# is said as ours; a command that finds a lock held and gives up (dpkg, and apt-get update
# on the lock of the package lists) runs again every 5 s until the time is up.
with_package_lock() {
  local deadline=$((SECONDS + lock_wait)) errors status
  errors=$(mktemp)
  while :; do
    status=0
    "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive "$@" 2>"$errors" |
      awk -v say="$waiting" -v said="$said_waiting" '/^Waiting for cache lock/ && !said { print say; fflush(); said = 1 }' ||
      status=$?
    if [ "$status" -ne 0 ] && [ "$SECONDS" -lt "$deadline" ] && grep -Eq "$lock_errors" "$errors"; then
      [ "$said_waiting" = 1 ] || echo "$waiting"
      said_waiting=1
      sleep 5
      continue
    fi
    cat "$errors" >&2
    rm -f "$errors"
    return "$status"
  done
}
apt_options=(-q -o "DPkg::Lock::Timeout=$lock_wait")

if ! dpkg --print-foreign-architectures | grep -qx arm64; then
  with_package_lock dpkg --add-architecture arm64
fi
with_package_lock apt-get "${apt_options[@]}" update
with_package_lock apt-get "${apt_options[@]}" install -y --no-install-recommends "${missing[@]}"
