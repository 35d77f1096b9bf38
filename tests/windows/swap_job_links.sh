#!/bin/sh
# From the Linux side (Windows cannot make links here), swaps a folder inside
# a job folder for a link to a folder outside it and back, again and again,
# while a Windows test reads and writes through that name. The loop ends when
# stopped, and after five minutes in any case.
# Usage: swap_job_links.sh start FOLDER | stop FOLDER
set -eu
action=$1
base=$2
case "$action" in
start)
  rm -rf "$base"
  mkdir -p "$base/F/sub" "$base/outside"
  printf 'inside' >"$base/F/sub/file.txt"
  printf 'outside' >"$base/outside/file.txt"
  ln -s "$base/outside" "$base/F/.link"
  nohup /bin/sh "$0" loop "$base" </dev/null >/dev/null 2>&1 &
  echo $! >"$base/loop.pid"
  ;;
loop)
  end=$(($(date +%s) + 300))
  while [ ! -e "$base/stop" ] && [ "$(date +%s)" -lt "$end" ]; do
    mv -T "$base/F/sub" "$base/F/.real"
    mv -T "$base/F/.link" "$base/F/sub"
    mv -T "$base/F/sub" "$base/F/.link"
    mv -T "$base/F/.real" "$base/F/sub"
  done
  ;;
stop)
  if [ -d "$base" ]; then
    touch "$base/stop"
    if [ -f "$base/loop.pid" ]; then kill "$(cat "$base/loop.pid")" 2>/dev/null || true; fi
    sleep 0.2
    rm -rf "$base"
  fi
  ;;
esac
