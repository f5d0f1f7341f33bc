#!/bin/sh
# Runs a test inside a fresh network namespace with only the loopback interface up; there
# NIDORA_PRIVATE_NETNS=1 tells the test it may impair that loopback (nftables) without touching
# the host.
if unshare -n sh -c 'ip link set lo up' 2>/dev/null; then
  exec unshare -n env NIDORA_PRIVATE_NETNS=1 sh -c 'ip link set lo up && exec "$0" "$@"' "$@"
fi
echo "run_in_netns: private network namespace not permitted; running on the host network (loopback only by configuration)"
exec "$@"
