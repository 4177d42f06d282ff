#!/usr/bin/python3
"""Writes a seeded standard MIDI file for the import and generation benchmarks.

Usage: make_smf.py EVENTS MINUTES SEED OUT.mid

A format-1 file: a tempo track whose tempo changes every 20 seconds (beats per
minute that are seldom whole numbers), and a song track of EVENTS channel
messages (note on and off pairs on all 16 channels, a program change now and
then) spread evenly over MINUTES.
"""
import random
import sys

import mido


def main():
    events, minutes, seed, out = int(sys.argv[1]), float(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
    rng = random.Random(seed)
    division = 480
    song = mido.MidiFile(type=1, ticks_per_beat=division)

    # The tempo map first: ticks are found by walking it.
    seconds = minutes * 60.0
    tempos = []  # (tick, microseconds per beat)
    tick, elapsed = 0, 0.0
    while elapsed < seconds:
        tempo = int(60_000_000 / rng.uniform(70.0, 180.0))
        tempos.append((tick, tempo))
        step = 20 * division * 1_000_000 // tempo  # 20 s of ticks at this tempo
        tick += step
        elapsed += 20.0
    tempo_track = mido.MidiTrack()
    last = 0
    for at, tempo in tempos:
        tempo_track.append(mido.MetaMessage("set_tempo", tempo=tempo, time=at - last))
        last = at
    tempo_track.append(mido.MetaMessage("end_of_track", time=0))
    song.tracks.append(tempo_track)

    total_ticks = tick
    pairs = events // 2
    spacing = max(1, total_ticks // max(1, pairs))
    notes = mido.MidiTrack()
    now = 0
    for i in range(pairs):
        channel = rng.randrange(16)
        key = rng.randrange(36, 96)
        if i % 500 == 0:
            notes.append(mido.Message("program_change", channel=channel, program=rng.randrange(128), time=0))
        gap = rng.randrange(spacing // 2, spacing + spacing // 2 + 1)
        held = rng.randrange(1, max(2, gap))
        notes.append(mido.Message("note_on", channel=channel, note=key, velocity=rng.randrange(40, 127), time=gap - held if i else 0))
        notes.append(mido.Message("note_off", channel=channel, note=key, velocity=0, time=held))
        now += gap
    notes.append(mido.MetaMessage("end_of_track", time=0))
    song.tracks.append(notes)
    song.save(out)


if __name__ == "__main__":
    main()
