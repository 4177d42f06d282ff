#!/usr/bin/env python3
"""Writes the malformed MIDI files of smf-malformed/, each named after the
message id the importer must refuse it with."""
import pathlib
import struct

HERE = pathlib.Path(__file__).resolve().parent / "smf-malformed"


def header(fmt=0, tracks=1, division=96, length=6):
    return b"MThd" + struct.pack(">IHHH", length, fmt, tracks, division)


def track(body, length=None):
    return b"MTrk" + struct.pack(">I", len(body) if length is None else length) + body


END = b"\x00\xff\x2f\x00"
NOTE = b"\x00\x90\x3c\x64\x60\x80\x3c\x00"

FILES = {
    "10054-track-length-past-end": header() + track(NOTE + END, 1000) + NOTE + END,
    "10054-varlen-cut-by-track-end": header() + track(b"\x81\x80"),
    "10054-missing-track-chunk": header(tracks=2) + track(NOTE + END) + b"MT",
    "10055-meta-length-missing": header() + track(b"\x00\xff\x2f"),
    "10056-thirteen-bytes": header()[:13],
    "10057-not-mthd": b"RIFF" + header()[4:] + track(END),
    "10058-header-length-8": header(length=8) + b"\x00\x00" + track(END),
    "10059-format-3": header(fmt=3) + track(END),
    "10060-format-2": header(fmt=2) + track(END),
    "10061-smpte-division": header(division=0xE728) + track(END),
    "10062-chunk-other-than-mtrk": header() + b"XTrk" + struct.pack(">I", 4) + END,
    "10063-meta-past-track": header() + track(b"\x00\xff\x03\x10abc"),
    "10063-sysex-without-f7": header() + track(b"\x00\xf0\x03\x7e\x7f\x09"),
    "10063-note-cut-by-track-end": header() + track(b"\x00\x90\x3c"),
    "10065-data-byte-opens-track": header() + track(b"\x00\x3c\x64" + END),
    "10066-status-in-sysex": header() + track(b"\x00\xf0\x03\x7e\x90\xf7" + END),
    "10067-status-in-song-pointer": header() + track(b"\x00\xf2\x10\x90" + END),
    "10068-f1": header() + track(b"\x00\xf1\x00" + END),
    "10069-status-in-note-data": header() + track(b"\x00\x90\x3c\x90" + END),
    "10070-past-32-bit-ticks": header() + track(b"\x00\x90\x3c\x64\x8f\xff\xff\xff\x7f\x80\x3c\x00"
                                                b"\x8f\xff\xff\xff\x7f\x80\x3c\x00" + END),
}

if __name__ == "__main__":
    HERE.mkdir(exist_ok=True)
    for name, data in FILES.items():
        (HERE / f"{name}.mid").write_bytes(data)
