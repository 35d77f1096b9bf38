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

# Wine's own programs and libraries in a prefix: nine tenths of its size.
sorvel_wine_system_file() {
  case "$1" in
    ./drive_c/windows/*) ;;
    *) return 1 ;;
  esac
  case "${1,,}" in
    *.dll | *.exe | *.sys | *.drv | *.ocx | *.cpl | *.acm | *.tlb) return 0 ;;
  esac
  return 1
}

# sorvel_copy_prefix TEMPLATE PREFIX [shared]: a new prefix from the template.
# A prefix for one test run only ("shared") takes Wine's system files from the
# template by hard links rather than copies (700 MB a session): Wine writes
# them only when it updates an older prefix, so only while the template is as
# new as the chroot's Wine, and the tests put a stand-in in their place by
# renaming, never by writing over one. Every other file is a copy of its own.
sorvel_copy_prefix() {
  local template=$1 prefix=$2 shared=${3:-} stamp
  read -r stamp 2>/dev/null <"$template/.update-timestamp" || stamp=""
  # Wine ends the line with a carriage return.
  stamp=${stamp//[!0-9]/}
  if [ -n "$shared" ] && [ "$stamp" = "$(stat -c %Y "$SORVEL_CHROOT/usr/share/wine/wine.inf" 2>/dev/null)" ] &&
    cp -al "$template/." "$prefix/" 2>/dev/null; then
    local file copied=1
    while IFS= read -r -d '' file; do
      sorvel_wine_system_file "$file" && continue
      cp --remove-destination -p "$template/$file" "$prefix/$file" || copied=0
    done < <(cd "$template" && find . -type f -print0)
    [ "$copied" = 1 ] && return 0
    rm -rf "$prefix"
    mkdir -p "$prefix/home"
  fi
  cp -a "$template/." "$prefix/"
}

# sorvel_wine_start PREFIX_DIR [shared]: starts a session and makes it this
# shell's (WINEPREFIX, DISPLAY). A new prefix is copied from the template (see
# sorvel_copy_prefix for "shared").
sorvel_wine_start() {
  local prefix=$1 shared=${2:-}
  SORVEL_WINE_PREFIXES+=("$prefix")
  export WINEPREFIX=$prefix
  export WINEDEBUG=-all
  export WINEDLLOVERRIDES=winedbg.exe=d
  mkdir -p "$WINEPREFIX/home"
  local template="$SORVEL_CACHE/prefix-template"
  if [ ! -f "$WINEPREFIX/system.reg" ] && [ -f "$template/system.reg" ]; then
    sorvel_copy_prefix "$template" "$WINEPREFIX" "$shared"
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

# --- One session shared by the calls of scripts/sorvel -------------------------
# A call made while another runs (`app --toggle` beside a running `try`) must
# reach the same wineserver and display, and no call's end may take Wine away
# from another call's program that is still running or ending. So the first
# call starts a keeper: a background shell that owns the session's display and
# wineserver. Each call names itself in PREFIX.calls/ while it runs, and the
# keeper ends the session once no call is left. PREFIX.lock (flock) orders a
# call's joining against the keeper's ending; PREFIX.session holds the keeper's
# pid and display while the session takes calls, PREFIX.ending the keeper's pid
# while it ends it (a new call waits for that before starting another).

# sorvel_session_keep PREFIX LOCKFD: the keeper, in a session of its own (so
# that a Ctrl-C or a hang-up meant for one call reaches neither it nor the
# wineserver and display it starts).
sorvel_session_keep() {
  local prefix=$1 lockfd=$2
  set +e
  # The starting call holds the lock; the keeper must not keep it.
  exec {lockfd}>&-
  exec </dev/null >/dev/null 2>"$prefix.log"
  local ending=0
  trap 'ending=1' TERM
  if ! sorvel_wine_start "$prefix"; then
    sorvel_wine_stop
    exit 1
  fi
  echo "$BASHPID $DISPLAY" >"$prefix.session.new" && mv -f "$prefix.session.new" "$prefix.session"
  local fd call
  exec {fd}>>"$prefix.lock"
  while :; do
    sleep 0.2
    flock "$fd"
    local left=0
    for call in "$prefix.calls"/*; do
      [ -e "$call" ] || continue
      if kill -0 "${call##*/}" 2>/dev/null; then left=1; else rm -f "$call"; fi
    done
    if [ "$left" = 0 ] || [ "$ending" = 1 ]; then
      echo "$BASHPID" >"$prefix.ending"
      rm -f "$prefix.session"
      flock -u "$fd"
      break
    fi
    flock -u "$fd"
  done
  exec {fd}>&-
  sorvel_wine_stop
  rm -f "$prefix.ending"
}

# sorvel_session_join PREFIX: joins the running session of PREFIX, or starts
# one, and makes it this shell's (WINEPREFIX, DISPLAY). Call
# sorvel_session_leave when done.
sorvel_session_join() {
  local prefix=$1 fd keeper display ending
  mkdir -p "$prefix.calls"
  exec {fd}>>"$prefix.lock"
  while :; do
    flock "$fd"
    if read -r keeper display 2>/dev/null <"$prefix.session" && kill -0 "$keeper" 2>/dev/null; then
      : >"$prefix.calls/$$"
      break
    fi
    if read -r ending 2>/dev/null <"$prefix.ending" && kill -0 "$ending" 2>/dev/null; then
      # The last session of this prefix is still ending.
      flock -u "$fd"
      sleep 0.2
      continue
    fi
    rm -f "$prefix.session" "$prefix.ending"
    # Named before the keeper starts, so that it never finds the session empty.
    : >"$prefix.calls/$$"
    setsid -w bash -c '. "$1/scripts/common.sh" && . "$1/scripts/wine-session.sh" && sorvel_session_keep "$2" "$3"' \
      sorvel-session "$SORVEL_ROOT" "$prefix" "$fd" &
    keeper=$!
    while kill -0 "$keeper" 2>/dev/null && ! [ -f "$prefix.session" ]; do sleep 0.1; done
    if ! read -r keeper display 2>/dev/null <"$prefix.session"; then
      rm -f "$prefix.calls/$$"
      exec {fd}>&-
      cat "$prefix.log" >&2 2>/dev/null
      echo "sorvel: the Wine session did not start." >&2
      return 1
    fi
    break
  done
  exec {fd}>&-
  SORVEL_SESSION_PREFIX=$prefix
  SORVEL_SESSION_KEEPER=$keeper
  export WINEPREFIX="$prefix" DISPLAY="$display" WINEDEBUG=-all WINEDLLOVERRIDES=winedbg.exe=d
}

# The call's end. The last call out waits for the keeper to end the session,
# so that its Wine programs are gone when the call returns, as they always were.
sorvel_session_leave() {
  local prefix=${SORVEL_SESSION_PREFIX:-}
  [ -n "$prefix" ] || return 0
  rm -f "$prefix.calls/$$"
  local call others
  while kill -0 "$SORVEL_SESSION_KEEPER" 2>/dev/null; do
    others=0
    for call in "$prefix.calls"/*; do
      [ -e "$call" ] && kill -0 "${call##*/}" 2>/dev/null && others=1
    done
    [ "$others" = 0 ] || break
    sleep 0.1
  done
}
