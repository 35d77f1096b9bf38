#!/bin/sh
# Makes, from the Linux side, a job folder with links out of it: one to a
# folder beside it, one to a file there, one that leads nowhere, and a
# second name (a hard link) of the file there. Windows
# cannot make them here (CreateSymbolicLinkW succeeds and makes nothing).
# Usage: make_job_links.sh FOLDER
set -eu
base=$1
rm -rf "$base"
mkdir -p "$base/F/sub" "$base/outside"
printf 'hello' >"$base/F/a.txt"
printf 'secret' >"$base/outside/s.txt"
ln -s "$base/outside" "$base/F/out"
ln -s "$base/outside/s.txt" "$base/F/f.txt"
ln -s "$base/nothing-here" "$base/F/gone"
ln "$base/outside/s.txt" "$base/F/hard.txt"
