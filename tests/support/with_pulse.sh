#!/usr/bin/env bash
# Runs a command with a private PulseAudio daemon of its own: a null sink as the default output,
# a test tone playing into it (unless NIDORA_TEST_TONE=off), so loopback capture of "what the
# computer plays" hears the tone.
# Nothing of the user's own sound server is touched.
set -euo pipefail
runtime="$(mktemp -d)"
export XDG_RUNTIME_DIR="$runtime" HOME="$runtime" PULSE_RUNTIME_PATH="$runtime/pulse" PULSE_STATE_PATH="$runtime/state"
export PULSE_SERVER="unix:$runtime/native"
daemon=""
tone=""
cleanup() {
  [[ -n "$tone" ]] && kill "$tone" 2>/dev/null && wait "$tone" 2>/dev/null || true
  [[ -n "$daemon" ]] && kill "$daemon" 2>/dev/null && wait "$daemon" 2>/dev/null || true
  rm -rf "$runtime"
}
trap cleanup EXIT

pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no --disable-shm=yes \
  --load="module-null-sink sink_name=nidora_test" \
  --load="module-native-protocol-unix auth-anonymous=1 socket=$runtime/native" >"$runtime/daemon.log" 2>&1 &
daemon=$!
for _ in $(seq 100); do
  pactl info >/dev/null 2>&1 && break
  kill -0 "$daemon" 2>/dev/null || { cat "$runtime/daemon.log" >&2; echo "with_pulse: the sound server did not start" >&2; exit 1; }
  sleep 0.1
done
pactl set-default-sink nidora_test
# NIDORA_TEST_TONE=off: the command plays what should be heard itself.
if [[ "${NIDORA_TEST_TONE:-on}" != "off" ]]; then
  gst-launch-1.0 -q audiotestsrc wave=sine freq=440 volume=0.4 is-live=true ! pulsesink >"$runtime/tone.log" 2>&1 &
  tone=$!
fi
"$@"
