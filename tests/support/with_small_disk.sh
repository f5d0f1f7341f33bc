#!/bin/sh
# Runs a test with a small disk of its own: a tmpfs of SIZE mounted on DIR in a private mount
# namespace (root only, nothing on the host changes). The test finds it in NIDORA_TEST_SMALL_DISK.
# usage: with_small_disk.sh DIR SIZE COMMAND...
dir="$1"; size="$2"; shift 2
mkdir -p "$dir" || exit 1
exec unshare -m --propagation private sh -c 'mount -t tmpfs -o size="$1" nidora-small-disk "$0" && shift && NIDORA_TEST_SMALL_DISK="$0" exec "$@"' "$dir" "$size" "$@"
