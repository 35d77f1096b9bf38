# Shared by the scripts: where the Wine chroot lives and how a program runs in it.
# Sourced, not run.

SORVEL_ROOT=${SORVEL_ROOT:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}
SORVEL_CACHE=${SORVEL_CACHE:-/var/cache/sorvel}
SORVEL_CHROOT=${SORVEL_CHROOT:-$SORVEL_CACHE/trixie}
mkdir -p "$SORVEL_CACHE" 2>/dev/null || true

# The first Debian mirror named in the machine's apt sources.
sorvel_debian_mirror() {
  local m
  m=$(grep -hoE '^URIs: *https?://[^ ]+/debian/?$' /etc/apt/sources.list.d/*.sources 2>/dev/null | head -1 | sed 's/^URIs: *//')
  [ -n "$m" ] || m=$(grep -hoE '^deb +https?://[^ ]+/debian/? ' /etc/apt/sources.list 2>/dev/null | head -1 | awk '{print $2}')
  echo "${m:-http://deb.debian.org/debian}"
}

# Runs a command inside the chroot, in a private mount namespace of its own: the
# bind mounts exist only for that process tree and vanish with it, so nothing is
# left mounted after a killed run and concurrent runs do not disturb each other.
# The repository, /tmp and the fetched brain peers (SORVEL_CACHE/peers) appear
# at the same paths inside and outside.
# Usage: sorvel_chroot_exec VAR=value... -- command args...
# The command starts in SORVEL_CHROOT_DIR, a folder inside the chroot (its root
# when unset).
# With SORVEL_EXEC=1 the calling (sub)shell is replaced, so the pid of a
# background `(SORVEL_EXEC=1 sorvel_chroot_exec ...) &` is the program's own.
sorvel_chroot_exec() {
  local envs=()
  while [ $# -gt 0 ] && [ "$1" != "--" ]; do envs+=("$1"); shift; done
  [ "${1:-}" = "--" ] && shift
  ${SORVEL_EXEC:+exec} unshare --mount --propagation private -- /bin/bash -c '
    set -e
    c=$1; shift; root=$1; shift; peers=$1; shift
    mount -t proc proc "$c/proc"
    mount --rbind /dev "$c/dev"
    mkdir -p "$c/tmp" "$c$root"
    mount --rbind /tmp "$c/tmp"
    mount --rbind "$root" "$c$root"
    if [ -d "$peers" ]; then mkdir -p "$c$peers"; mount --rbind "$peers" "$c$peers"; fi
    exec chroot "$c" "$@"
  ' sorvel-chroot "$SORVEL_CHROOT" "$SORVEL_ROOT" "$SORVEL_CACHE/peers" \
    /usr/bin/env -i -C "${SORVEL_CHROOT_DIR:-/}" PATH=/usr/lib/wine:/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 \
    "${envs[@]}" "$@"
}

# Under scripts/wine-ctest each test runs in one of several Wine sessions, the
# one ctest gave it for its whole run (CTEST_RESOURCE_GROUP_0_WINE_SESSION is
# "id:s2,slots:1"); SORVEL_WINE_SESSION_DIR holds each session's prefix and
# display under that id. Makes that session this shell's; nothing to do
# outside such a run.
sorvel_ctest_session() {
  local given=${CTEST_RESOURCE_GROUP_0_WINE_SESSION:-}
  [ -n "$given" ] && [ -n "${SORVEL_WINE_SESSION_DIR:-}" ] || return 0
  local id=${given#id:}
  id=${id%%,*}
  local display=""
  if ! read -r display 2>/dev/null <"$SORVEL_WINE_SESSION_DIR/$id/display" || [ -z "$display" ]; then
    echo "The Wine session $id that ctest gave this test is not running." >&2
    return 1
  fi
  export WINEPREFIX="$SORVEL_WINE_SESSION_DIR/$id/prefix" DISPLAY="$display"
  SORVEL_WINE_SESSION_LOG="$SORVEL_WINE_SESSION_DIR/$id.log"
}

# sorvel_session_note TEXT...: a line in the log of the test's Wine session.
sorvel_session_note() {
  [ -n "${SORVEL_WINE_SESSION_LOG:-}" ] || return 0
  printf '%s %s\n' "$(date +%T.%3N)" "$*" >>"$SORVEL_WINE_SESSION_LOG"
}
