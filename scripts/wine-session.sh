# Starts and stops private Wine sessions: a prefix, a persistent wineserver
# and an Xvfb display, each ended by its own pid. A script may start several
# (scripts/wine-ctest does, one per group of tests run side by side).
# Sourced, not run. Needs common.sh first.

SORVEL_WINE_PIDS=()
SORVEL_WINE_PREFIXES=()

# Wine's DirectWrite draws nothing for a family the prefix lacks, and the
# interface font "Segoe UI" is not here: Wine's font replacements map it to
# DejaVu Sans. Written into the prefix's user registry before its wineserver
# starts (a running server would write its own copy over the file).
sorvel_map_ui_font() {
  local reg="$WINEPREFIX/user.reg"
  [ -f "$reg" ] || return 1
  grep -q '^"Segoe UI"="DejaVu Sans"' "$reg" && return 0
  printf '\n[Software\\\\Wine\\\\Fonts\\\\Replacements] 1798243200\n"Segoe UI"="DejaVu Sans"\n' >>"$reg"
}

# sorvel_wine_start PREFIX_DIR: starts a session and makes it this shell's
# (WINEPREFIX, DISPLAY).
sorvel_wine_start() {
  local prefix=$1
  SORVEL_WINE_PREFIXES+=("$prefix")
  export WINEPREFIX=$prefix
  export WINEDEBUG=-all
  export WINEDLLOVERRIDES=winedbg.exe=d
  mkdir -p "$WINEPREFIX/home"
  local template="$SORVEL_CACHE/prefix-template"
  if [ ! -f "$WINEPREFIX/system.reg" ] && [ -f "$template/system.reg" ]; then
    cp -a "$template/." "$WINEPREFIX/"
  fi
  local font_mapped=1
  sorvel_map_ui_font || font_mapped=0

  if [ -z "${DISPLAY:-}" ] || [ -n "${SORVEL_OWN_DISPLAY:-}" ]; then
    local fifo
    fifo=$(mktemp -u /tmp/sorvel-xvfb.XXXXXX)
    mkfifo "$fifo"
    (SORVEL_EXEC=1 sorvel_chroot_exec -- Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$fifo" >/dev/null 2>&1) &
    SORVEL_WINE_PIDS+=($!)
    local n=""
    read -r -t 30 n <"$fifo" || true
    rm -f "$fifo"
    if [ -z "$n" ]; then
      echo "The virtual display did not start." >&2
      return 1
    fi
    export DISPLAY=":$n"
  fi

  # A persistent wineserver and one warm-up client with no captured output:
  # otherwise Wine's service processes inherit a capture pipe and it never ends.
  (SORVEL_EXEC=1 sorvel_chroot_exec WINEPREFIX="$WINEPREFIX" HOME="$WINEPREFIX/home" WINEDEBUG=-all -- \
    wineserver -f -p </dev/null >/dev/null 2>&1) &
  SORVEL_WINE_PIDS+=($!)
  sleep 0.2
  "$SORVEL_ROOT/scripts/wine-run" wineboot </dev/null >/dev/null 2>&1 || true
  if [ "$font_mapped" = 0 ]; then
    # A prefix made just now: the running server takes the value.
    "$SORVEL_ROOT/scripts/wine-run" reg add 'HKCU\Software\Wine\Fonts\Replacements' /v 'Segoe UI' \
      /d 'DejaVu Sans' /f </dev/null >/dev/null 2>&1 || true
  fi
  if [ ! -f "$template/system.reg" ] && [ -f "$WINEPREFIX/system.reg" ]; then
    mkdir -p "$template.tmp.$$"
    cp -a "$WINEPREFIX/." "$template.tmp.$$/" 2>/dev/null && mv -T "$template.tmp.$$" "$template" 2>/dev/null || rm -rf "$template.tmp.$$"
  fi
}

# sorvel_keep_desktop PROGRAM: runs the build's desktop keeper for the rest of
# the session, with no captured output. Wine closes its desktop a moment after
# the last program on it ends and restarts it as a child of the next one, which
# then passes the restarted desktop its own output: a finished test's output
# pipe stays open and ctest waits on it until the test's time runs out.
sorvel_keep_desktop() {
  local program=$1
  [ -f "$program" ] || return 0
  (SORVEL_EXEC=1 sorvel_chroot_exec WINEPREFIX="$WINEPREFIX" HOME="$WINEPREFIX/home" WINEDEBUG=-all \
    DISPLAY="$DISPLAY" -- wine "$program" </dev/null >/dev/null 2>&1) &
  SORVEL_WINE_PIDS+=($!)
}

# Ends every session this shell started.
sorvel_wine_stop() {
  local prefix
  for prefix in "${SORVEL_WINE_PREFIXES[@]}"; do
    sorvel_chroot_exec WINEPREFIX="$prefix" HOME="$prefix/home" -- wineserver -k </dev/null >/dev/null 2>&1 || true
  done
  SORVEL_WINE_PREFIXES=()
  local pid
  for pid in "${SORVEL_WINE_PIDS[@]}"; do
    kill "$pid" 2>/dev/null || true
  done
  for pid in "${SORVEL_WINE_PIDS[@]}"; do
    wait "$pid" 2>/dev/null || true
  done
  SORVEL_WINE_PIDS=()
}
