# shellcheck shell=bash
# Sourced by ./run, ./test and scripts/*: where the repository and the build folder are, and the
# notice before a first build.

nidora_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# NIDORA_BUILD_DIR: an absolute path, or one relative to the repository root; build/ by default.
nidora_build_dir="${NIDORA_BUILD_DIR:-build}"
[[ "$nidora_build_dir" == /* ]] || nidora_build_dir="$nidora_root/$nidora_build_dir"

# Before the first build a person should know why nothing seems to happen for a while.
first_build_notice() {
  [[ -f "$nidora_build_dir/CMakeCache.txt" ]] && return 0
  echo "First build into $nidora_build_dir:"
  echo "it installs the Debian packages Nidora needs when any are missing (apt-get, with sudo when"
  echo "not root) and compiles everything, which takes several minutes (20 or more on a small"
  echo "machine). The build shows its progress and every error."
}
