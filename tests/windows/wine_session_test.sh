#!/usr/bin/env bash
# Under scripts/wine-ctest a test works in the Wine session that ctest gave
# it, whatever prefix and display its caller named: the Linux side of the test
# (scripts/wine-session-env) and each Windows program it runs
# (scripts/wine-run) get that session's; a session that is not running is a
# clear failure, never another session.
set -uo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
given=${CTEST_RESOURCE_GROUP_0_WINE_SESSION:-}
if [ -z "$given" ] || [ -z "${SORVEL_WINE_SESSION_DIR:-}" ]; then
  echo "Not run: only scripts/wine-ctest gives a test a Wine session."
  exit 77
fi
id=${given#id:}
id=${id%%,*}
session="$SORVEL_WINE_SESSION_DIR/$id"
read -r display <"$session/display"
failures=0
fail() {
  echo "FAILED: $*"
  failures=$((failures + 1))
}

[ "$WINEPREFIX" = "$session/prefix" ] || fail "the test's WINEPREFIX is $WINEPREFIX, not its session's $session/prefix"
[ "$DISPLAY" = "$display" ] || fail "the test's DISPLAY is $DISPLAY, not its session's $display"

# Wine hands the Linux environment to the Windows program.
seen=$(WINEPREFIX=/dev/null/no-prefix DISPLAY=:999 "$here/scripts/wine-run" cmd /c "echo %WINEPREFIX% %DISPLAY%" | tr -d '\r')
[ "$seen" = "$session/prefix $display" ] || fail "a Windows program of the test saw \"$seen\", not \"$session/prefix $display\""

err=$(CTEST_RESOURCE_GROUP_0_WINE_SESSION="id:s999,slots:1" "$here/scripts/wine-run" cmd /c echo 2>&1 >/dev/null)
code=$?
[ "$code" = 2 ] || fail "a session that is not running gave exit code $code"
[ "$err" = "The Wine session s999 that ctest gave this test is not running." ] ||
  fail "a session that is not running said \"$err\""

[ "$failures" = 0 ] || exit 1
echo "The test ran in session $id ($display)."
