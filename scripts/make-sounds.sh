#!/usr/bin/env bash
# Regenerates the sounds the project ships, all synthesised with sox (no recordings):
# the small test fixtures in tests/fixtures/audio and the sample game's sounds in
# mygame/sounds. Needs sox with its MP3 and Ogg Vorbis formats (scripts/install-deps.sh).
set -euo pipefail
cd "$(dirname "$0")/.."

fixtures=tests/fixtures/audio
# Half a second of one pure tone each: the tests check that the mix holds that tone.
sox -n -r 44100 -c 1 "$fixtures/tone440_mono.ogg" synth 0.5 sine 440 gain -6
sox -n -r 44100 -c 2 -C 128 "$fixtures/tone880_stereo.mp3" synth 0.5 sine 880 gain -6

sounds=mygame/sounds
# A short rising blip for the key press, and an eight-second loop of a four-chord tune.
sox -n -r 22050 -c 1 -b 16 "$sounds/blip.wav" synth 0.12 sine 660-1320 fade 0 0.12 0.08 gain -8
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
i=0
for chord in "220 277.18 329.63" "196 246.94 293.66" "174.61 220 261.63" "196 246.94 293.66"; do
  set -- $chord
  for beat in 0 1 2 3; do
    sox -n -r 22050 -c 1 "$tmp/$(printf %02d $i).wav" synth 0.5 pluck "$1" pluck "$2" pluck "$3" \
      remix - fade 0 0.5 0.3 gain -12
    i=$((i + 1))
  done
done
sox "$tmp"/*.wav -C 2 "$sounds/music.ogg"
