#!/bin/sh
# scripts/setup's npm step in a copy of the scripts beside a web/ folder of the test's own, with a
# stand-in npm that records its calls (nothing is fetched): `npm ci` when the lock file is new,
# changed or its modules are gone, nothing (and no output) when it is the one installed last, and
# a failure that says so and leaves no stamp behind.
# usage: setup_npm_test.sh SOURCE_DIR WORK_DIR
set -eu
src=$1
work=$2
rm -rf "$work"
mkdir -p "$work/bin" "$work/tree/web"
cp -r "$src/scripts" "$work/tree/"
web="$work/tree/web"
cat >"$work/bin/npm" <<'NPM'
#!/bin/sh
echo "$*" >>"$NPM_CALLS"
if [ -f fail ]; then
  echo "npm error code E404" >&2
  exit 1
fi
mkdir -p node_modules
touch node_modules/.package-lock.json
NPM
chmod +x "$work/bin/npm"
PATH="$work/bin:$PATH"
NPM_CALLS="$work/calls"
export PATH NPM_CALLS
: >"$NPM_CALLS"

status=0
calls() { wc -l <"$NPM_CALLS" | tr -d ' '; }
check() {  # check WHAT EXPECTED ACTUAL
  if [ "$2" != "$3" ]; then
    echo "setup_npm_test: $1: expected $2, got $3"
    status=1
  fi
}
setup() { "$work/tree/scripts/setup" >"$work/out" 2>&1; }

setup
check "no lock file: exit" 0 $?
check "no lock file: npm calls" 0 "$(calls)"

echo '{"lockfileVersion":3,"v":1}' >"$web/package-lock.json"
setup
check "new lock file: exit" 0 $?
check "new lock file: npm calls" 1 "$(calls)"
check "new lock file: command" "ci --no-audit --no-fund --loglevel=error" "$(tail -n 1 "$NPM_CALLS")"

setup
check "same lock file: npm calls" 1 "$(calls)"
check "same lock file: output" "" "$(cat "$work/out")"

echo '{"lockfileVersion":3,"v":2}' >"$web/package-lock.json"
setup
check "changed lock file: npm calls" 2 "$(calls)"

rm -rf "$web/node_modules"
setup
check "modules removed: npm calls" 3 "$(calls)"

echo '{"lockfileVersion":3,"v":3}' >"$web/package-lock.json"
touch "$web/fail"
if setup; then code=0; else code=$?; fi
check "failing npm ci: exit" 1 "$code"
grep -q "npm ci in web/ failed" "$work/out" || { echo "setup_npm_test: no failure message"; status=1; }
grep -q "E404" "$work/out" || { echo "setup_npm_test: npm's own reason is not shown"; status=1; }
rm -f "$web/fail"
setup
check "after a failure: npm ci again" 5 "$(calls)"

[ "$status" -eq 0 ] && echo "setup_npm_test: all cases passed"
exit "$status"
