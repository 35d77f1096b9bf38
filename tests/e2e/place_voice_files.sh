#!/bin/sh
# Lays the stand-in voice files into a local data folder (what LOCALAPPDATA\Sorvel
# is for the copy to be tried), so that `scripts/sorvel start` listens and
# speaks under Wine: the same small files the tests make with
# place_stand_in_voice_files in tests/windows/voice_files.h.
# Usage: place_voice_files.sh LOCAL_DATA_FOLDER [WINDOWS_BUILD_FOLDER]
set -eu
here=$(cd "$(dirname "$0")/../.." && pwd)
local_data=${1:?usage: place_voice_files.sh LOCAL_DATA_FOLDER [WINDOWS_BUILD_FOLDER]}
build=${2:-$here/build/windows}
mkdir -p "$local_data/voice" "$local_data/whisper"
cp "$build/standin_sherpa.dll" "$local_data/voice/sherpa-onnx-c-api.dll"
printf 'model' >"$local_data/voice/model.onnx"
printf 'voices' >"$local_data/voice/voices.bin"
printf 'tokens' >"$local_data/voice/tokens.txt"
printf 'hello h ə l ˈ O\nthere ð ˈ ɛ ɹ\nyou j ˈ u\nsaid s ˈ ɛ d\nopen ˈ O p ə n\nmail m ˈ A l\n' \
  >"$local_data/voice/lexicon-us-en.txt"
printf 'pitch' >"$local_data/voice/3dspeaker_speech_campplus_sv_zh_en_16k-common_advanced.onnx"
printf 'not a program: the ears do not run it yet' >"$local_data/whisper/whisper-server.exe"
printf 'hearing model' >"$local_data/whisper/ggml-base.en.bin"
