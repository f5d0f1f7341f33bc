#!/bin/sh
# Builds the Debian package from a build folder with cpack and checks what it holds: the three
# programs, the application library, the desktop entry and the icon, the dependencies, and that
# the unpacked programs find their library. (Installing it into this system is not possible in
# a test: that is done by hand on a clean Debian 12, see README.md.)
# usage: check_deb.sh BUILD_DIR WORK_DIR
set -eu
build=$1
work=$2
rm -rf "$work"
mkdir -p "$work"

if ! (cd "$build" && cpack -G DEB -B "$work" >"$work/cpack.log" 2>&1); then
  cat "$work/cpack.log"
  echo "check_deb: cpack failed"
  exit 1
fi
deb=$(ls "$work"/*.deb)
echo "check_deb: built $deb"

# The library's private folder: usr/lib/nidora, or usr/lib/<multiarch>/nidora.
libdir=$(dpkg-deb -c "$deb" | sed -n 's|.* \./\(usr/lib/.*nidora\)/libnidora_app\.so$|\1|p' | head -n 1)
libdir=${libdir:-usr/lib/nidora}
status=0
contents=$(dpkg-deb -c "$deb")
for path in usr/bin/nidora usr/bin/nidora-cli usr/bin/nidora-relay "$libdir/libnidora_app.so" \
            usr/share/applications/nidora.desktop usr/share/icons/hicolor/scalable/apps/nidora.svg; do
  if ! printf '%s\n' "$contents" | grep -q " \./$path\$"; then
    echo "check_deb: missing /$path"
    status=1
  fi
done

depends=$(dpkg-deb -f "$deb" Depends)
for package in libqt6quick6 qml6-module-qtquick-controls gstreamer1.0-nice gstreamer1.0-pulseaudio; do
  if ! printf '%s\n' "$depends" | grep -q "$package"; then
    echo "check_deb: Depends lacks $package: $depends"
    status=1
  fi
done

# The unpacked programs run from their own folder, with the library found beside them.
dpkg-deb -x "$deb" "$work/root"
if ! env -u LD_LIBRARY_PATH "$work/root/usr/bin/nidora-cli" --help >"$work/cli.out" 2>&1; then
  cat "$work/cli.out"
  echo "check_deb: the packaged nidora-cli does not start"
  status=1
fi
set +e
env -u LD_LIBRARY_PATH QT_QPA_PLATFORM=offscreen "$work/root/usr/bin/nidora" --no-such-option >"$work/nidora.out" 2>&1
code=$?
set -e
if [ "$code" -ne 2 ] || ! grep -q "usage: nidora" "$work/nidora.out"; then
  cat "$work/nidora.out"
  echo "check_deb: the packaged nidora did not start (exit $code)"
  status=1
fi
if ! desktop-file-validate "$work/root/usr/share/applications/nidora.desktop"; then
  echo "check_deb: the desktop entry is not valid (or desktop-file-validate is missing)"
  status=1
fi
[ "$status" -eq 0 ] && echo "check_deb: contents, dependencies and start-up are as expected"
exit "$status"
