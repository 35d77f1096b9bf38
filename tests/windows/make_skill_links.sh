#!/bin/sh
# Makes, from the Linux side, skill folders that hold links out of themselves,
# as Wine shows a person's links: one to a folder, one to a file, and a
# taste.md that is a link.
# Windows cannot make them here (CreateSymbolicLinkW succeeds and makes
# nothing). Usage: make_skill_links.sh FOLDER
set -eu
base=$1
rm -rf "$base"
mkdir -p "$base/target/inner" "$base/skills/by-folder" "$base/skills/by-file" "$base/skills/by-taste"
printf "the person's file\n" >"$base/target/keep.txt"
printf 'deep\n' >"$base/target/inner/deep.txt"
for id in by-folder by-file by-taste; do
  printf '{}\n' >"$base/skills/$id/skill.json"
  printf 'guide\n' >"$base/skills/$id/guide.md"
done
ln -s "$base/target" "$base/skills/by-folder/linked"
ln -s "$base/target/keep.txt" "$base/skills/by-file/linked.txt"
ln -s "$base/target/keep.txt" "$base/skills/by-taste/taste.md"
