#!/usr/bin/env bash
# Builds the Windows backend of the desktop recorder with the mingw-w64 cross toolchain: its
# sources must compile and link against mingw-w64's Windows headers and import libraries.
# Where wine64 is installed, the driver then runs under it in a private prefix: Media Foundation
# start-up, WIC decoding and the channel must work there (wine 8 has no H.264 encoder, so the
# file itself is not written; the driver's writer line says what this wine can do).
# Usage: windows_cross_build.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
source_dir="$1"
build_dir="$2"
cmake -S "$source_dir" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$source_dir/mingw-w64-x86_64.cmake" >/dev/null
cmake --build "$build_dir" -j2
driver="$build_dir/recorder_windows_driver.exe"
test -f "$driver"
echo "built $driver"

wine=""
for candidate in wine64 /usr/lib/wine/wine64; do
  command -v "$candidate" >/dev/null 2>&1 && { wine="$candidate"; break; }
done
if [[ -z "$wine" ]]; then
  echo "wine64 not installed: the Windows driver was built, not run"
  exit 0
fi
work="$(mktemp -d)"
trap 'WINEPREFIX="$work/prefix" wineserver -k 2>/dev/null || true; rm -rf "$work"' EXIT
ffmpeg -v error -y -f lavfi -i testsrc=size=322x242 -frames:v 1 "$work/frame.png"
set +e
output="$(cd "$work" && WINEPREFIX="$work/prefix" WINEDEBUG=-all DISPLAY= timeout 300 "$wine" "$driver" frame.png out.mp4 8 2>&1 | tr -d '\r')"
set -e
echo "$output"
grep -qx "startup ok" <<<"$output" || { echo "Media Foundation did not start under wine" >&2; exit 1; }
grep -qx "decode 322x242" <<<"$output" || { echo "WIC did not decode the PNG under wine" >&2; exit 1; }
