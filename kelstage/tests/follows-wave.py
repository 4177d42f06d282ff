#!/usr/bin/env python3
"""Whether what a sound device was given follows a rendered wave from its start.

Usage: follows-wave.py DEVICE.raw WAVE.wav
DEVICE.raw holds 16-bit samples as SDL's disk driver writes them, WAVE.wav the song as
`kelgraph wav` renders it (the same rate and channels). Both lose their leading silence; frames of
silence the device inserted where the stream came late are skipped. Prints how far the device
follows the wave and exits 0 when it follows it for at least a second up to the device's last frame,
1 otherwise.
"""
import array
import sys
import wave

with wave.open(sys.argv[2]) as song:
    channels, rate = song.getnchannels(), song.getframerate()
    expected = array.array("h", song.readframes(song.getnframes()))
with open(sys.argv[1], "rb") as device:
    raw = device.read()
played = array.array("h", raw[: len(raw) // (2 * channels) * 2 * channels])
if sys.byteorder != "little":
    expected.byteswap()
    played.byteswap()


def frames(samples):
    return [tuple(samples[i:i + channels]) for i in range(0, len(samples), channels)]


wanted, got = frames(expected), frames(played)
silent = (0,) * channels
i = j = 0
while i < len(got) and got[i] == silent:
    i += 1
while j < len(wanted) and wanted[j] == silent:
    j += 1
first, inserted = j, 0
while i < len(got) and j < len(wanted):
    if got[i] == wanted[j]:
        i += 1
        j += 1
    elif got[i] == silent:
        i += 1
        inserted += 1
    else:
        break
followed = j - first
print(f"followed {followed / rate:.2f} s of the song, {inserted} frames of inserted silence, "
      f"{len(got) - i} frames after that")
sys.exit(0 if followed >= rate and i == len(got) else 1)
