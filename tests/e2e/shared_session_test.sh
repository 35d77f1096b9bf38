#!/usr/bin/env bash
# scripts/sorvel as a person uses it from two terminals, in a Wine session of
# this test's own: `try notepad`, then `app --toggle` once the try has
# finished, ten times, and every call's Linux exit code is 0 (a program that
# Wine or a script killed gives 137 or 1 there, whatever it said). Then a call
# that is still at work when the call that started the session ends
# (`pictures` beside a try that the toggle ends) is not cut off.
# Usage: shared_session_test.sh WINDOWS_BUILD_DIR
set -uo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
# scripts/sorvel runs build/windows/sorvel.exe, so only that build is tried so.
if [ "$(cd "${1:?usage: shared_session_test.sh WINDOWS_BUILD_DIR}" && pwd)" != "$here/build/windows" ]; then
  echo "Not run: scripts/sorvel runs build/windows/sorvel.exe, and this build is $1."
  exit 77
fi
work=$(mktemp -d /tmp/sorvel-shared-session.XXXXXX)
trap 'rm -rf "$work"' EXIT
# This test's own prefix and display, not the session of the test run. The
# prefix lives as long as the test, so it may share Wine's files with the
# template.
export WINEPREFIX="$work/prefix"
unset DISPLAY SORVEL_WINE_SESSION_DIR SORVEL_WINE_OUTPUT_FILE
. "$here/scripts/common.sh"
. "$here/scripts/wine-session.sh"
if [ -f "$SORVEL_CACHE/prefix-template/system.reg" ]; then
  mkdir -p "$WINEPREFIX"
  sorvel_copy_prefix "$SORVEL_CACHE/prefix-template" "$WINEPREFIX" shared
fi
cd "$work" || exit 1

failures=0
fail() {
  echo "FAILED: $*"
  failures=$((failures + 1))
}

# Waits until FILE holds TEXT or the process PID has ended, at most 180 s.
wait_for() {
  local file=$1 text=$2 pid=$3
  for _ in $(seq 1 900); do
    grep -qF "$text" "$file" 2>/dev/null && return 0
    kill -0 "$pid" 2>/dev/null || return 1
    sleep 0.2
  done
  return 1
}

# The try runs until a toggle ends it; a try that never came to its end is
# ended the same way, so that nothing of this test outlives it.
end_try() {
  local pid=$1
  for _ in 1 2 3; do
    kill -0 "$pid" 2>/dev/null || return 0
    "$here/scripts/sorvel" app --toggle >/dev/null 2>&1
    sleep 5
  done
}

for n in $(seq 1 10); do
  "$here/scripts/sorvel" try notepad >try.out 2>&1 &
  try=$!
  if ! wait_for try.out "Click the X on Sorvel to close." "$try"; then
    fail "run $n: the try did not come to its end"
    cat try.out
    end_try "$try"
    wait "$try"
    continue
  fi
  "$here/scripts/sorvel" app --toggle >toggle.out 2>&1
  toggled=$?
  wait "$try"
  tried=$?
  [ "$tried" = 0 ] || fail "run $n: scripts/sorvel try notepad ended with $tried"
  [ "$toggled" = 0 ] || fail "run $n: scripts/sorvel app --toggle ended with $toggled"
  said_done=1
  grep -qx "Done." try.out || { fail "run $n: the try did not say Done."; said_done=0; }
  if [ "$tried$toggled$said_done" != 001 ]; then
    cat try.out toggle.out
  fi
  [ ! -e "$WINEPREFIX.session" ] || fail "run $n: the session was still taking calls after its last call"
done

"$here/scripts/sorvel" try notepad >try.out 2>&1 &
try=$!
if wait_for try.out "Click the X on Sorvel to close." "$try"; then
  "$here/scripts/sorvel" pictures "$work/pictures" >pictures.out 2>&1 &
  pictures=$!
  # The pictures call is at work in the session when the toggle ends the try.
  wait_for pictures.out "Wrote" "$pictures" || fail "scripts/sorvel pictures wrote nothing"
  "$here/scripts/sorvel" app --toggle >toggle.out 2>&1
  wait "$try"
  tried=$?
  wait "$pictures"
  pictured=$?
  [ "$tried" = 0 ] || fail "beside pictures: scripts/sorvel try notepad ended with $tried"
  [ "$pictured" = 0 ] || fail "scripts/sorvel pictures beside an ending try ended with $pictured"
  written=$(find "$work/pictures" -name '*.png' 2>/dev/null | wc -l)
  [ "$written" = 12 ] || fail "scripts/sorvel pictures beside an ending try wrote $written of its 12 pictures"
  [ "$tried$pictured$written" = 0012 ] || cat try.out pictures.out
else
  fail "the try beside pictures did not come to its end"
  cat try.out
  end_try "$try"
  wait "$try"
fi

if [ "$failures" != 0 ]; then
  echo "$failures failures"
  exit 1
fi
echo "Every call ended with 0."
