// A Chromium profile in which Sorvel's add-on finds sorvel.exe under Wine as
// its native-messaging host: Chromium on Linux starts a script that runs the
// program chrome-helper.json names under Wine, with the origin and the
// window argument Chrome on Windows adds. With `starts`, the script writes
// its arguments there first, one start a line.
import { chmodSync, mkdirSync, writeFileSync } from "node:fs";
import path from "node:path";

export function wineHostProfile({ place, helper, env, wineRun, starts = null }) {
  const program = helper.path.replace(/^[A-Za-z]:/, "").replaceAll("\\", "/");
  const host = path.join(place, "host");
  const quoted = (text) => `'${String(text).replaceAll("'", "'\\''")}'`;
  const log = starts ? `echo "$*" >> ${quoted(starts)}\n` : "";
  writeFileSync(
    host,
    `#!/bin/sh\n${log}exec env -i PATH=${quoted(env.PATH)} WINEPREFIX=${quoted(env.WINEPREFIX)} DISPLAY=${quoted(env.DISPLAY)} ${quoted(wineRun)} ${quoted(program)} "$1" --parent-window=0\n`,
  );
  chmodSync(host, 0o755);
  const profile = path.join(place, "profile");
  mkdirSync(path.join(profile, "Default"), { recursive: true });
  mkdirSync(path.join(profile, "NativeMessagingHosts"), { recursive: true });
  writeFileSync(path.join(profile, "Default", "Preferences"), JSON.stringify({ extensions: { ui: { developer_mode: true } } }));
  writeFileSync(path.join(profile, "NativeMessagingHosts", "com.sorvel.background.json"), JSON.stringify({ ...helper, path: host }));
  return { profile, program };
}
