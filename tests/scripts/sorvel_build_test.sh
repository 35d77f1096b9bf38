#!/usr/bin/env bash
# scripts/sorvel brings the Windows build up to date before every run, even
# when a sorvel.exe is there already: quietly when the build had nothing to
# do, with the build's own lines when it did, and without running the old
# program when the build failed. Only the program is built, since a test run
# may be using the test programs of the same build. Tried on a copy of the scripts whose build
# and wine-run are stand-ins that note how they were called.
set -uo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
# shellcheck source=scripts/common.sh
. "$here/scripts/common.sh"
if [ ! -f "$SORVEL_CHROOT/.sorvel-ready" ] || ! command -v x86_64-w64-mingw32-g++-posix >/dev/null; then
  echo "Not run: scripts/sorvel would run scripts/setup first (the Wine chroot or mingw-w64 is missing)."
  exit 77
fi
work=$(mktemp -d /tmp/sorvel-build-test.XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/scripts" "$work/build/windows"
cp "$here/scripts/sorvel" "$here/scripts/common.sh" "$here/scripts/wine-session.sh" "$work/scripts/"
: >"$work/build/windows/sorvel.exe"
cat >"$work/scripts/build" <<'EOF'
#!/usr/bin/env bash
echo "build $*${SORVEL_BUILD_TARGETS:+ of $SORVEL_BUILD_TARGETS}" >>"$(dirname "$0")/../calls"
printf '%b' "$STANDIN_BUILD_PRINTS"
exit "$STANDIN_BUILD_EXIT"
EOF
cat >"$work/scripts/wine-run" <<'EOF'
#!/usr/bin/env bash
echo "wine-run ${*##*/}" >>"$(dirname "$0")/../calls"
echo "the program ran"
EOF
chmod +x "$work/scripts/build" "$work/scripts/wine-run"
# A prefix and a display of the caller's own: no Wine session is started.
export WINEPREFIX="$work/prefix" DISPLAY=:99

failures=0
# name | what the build prints | its exit code | sorvel's exit code | its
# stdout | its stderr | the calls, in order
while IFS='|' read -r name prints build_exit want_exit want_out want_err want_calls; do
  rm -f "$work/calls"
  out=$(cd "$work" && STANDIN_BUILD_PRINTS="$prints" STANDIN_BUILD_EXIT="$build_exit" \
    "$work/scripts/sorvel" --version 2>"$work/err")
  code=$?
  err=$(cat "$work/err")
  calls=$(tr '\n' ';' 2>/dev/null <"$work/calls")
  if [ "$code" != "$want_exit" ] || [ "$out" != "$(printf '%b' "$want_out")" ] ||
    [ "$err" != "$(printf '%b' "$want_err")" ] || [ "$calls" != "$want_calls" ]; then
    echo "FAILED: $name"
    echo "  exit $code (wanted $want_exit)"
    echo "  stdout: $out"
    echo "  stderr: $err"
    echo "  calls: $calls (wanted $want_calls)"
    failures=$((failures + 1))
  fi
done <<'CASES'
nothing to build|[0/2] Re-checking globbed directories...\nninja: no work to do.\n|0|0|the program ran||build windows of sorvel;wine-run sorvel.exe --version;
something built|[1/2] Building CXX object CMakeFiles/sorvel.dir/src/dispatch.cpp.obj\n[2/2] Linking CXX executable sorvel.exe\n|0|0|the program ran|[1/2] Building CXX object CMakeFiles/sorvel.dir/src/dispatch.cpp.obj\n[2/2] Linking CXX executable sorvel.exe|build windows of sorvel;wine-run sorvel.exe --version;
the build failed|../../src/dispatch.cpp:1:1: error: expected declaration\nninja: build stopped: subcommand failed.\n|1|1||../../src/dispatch.cpp:1:1: error: expected declaration\nninja: build stopped: subcommand failed.\nsorvel: the Windows build failed, so sorvel.exe was not run.|build windows of sorvel;
CASES

[ "$failures" = 0 ] || exit 1
echo "scripts/sorvel built first in every case."
