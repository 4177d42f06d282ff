#!/usr/bin/env python3
"""Dumps a workspace file (".kfp") of the current version field by field, written from
the file layout alone with nothing but struct, to check the suite's reader and writer
against an independent reading. Prints the same "name=value" lines as the suite's dump."""
import struct
import sys


class Reader:
    def __init__(self, data):
        self.data = data
        self.pos = 0
        self.lines = []

    def take(self, fmt):
        value = struct.unpack_from("<" + fmt, self.data, self.pos)
        self.pos += struct.calcsize("<" + fmt)
        return value[0]

    def i32(self, name):
        self.out(name, self.take("i"))

    def u32(self, name):
        self.out(name, self.take("I"))

    def byte(self, name):
        self.out(name, self.take("B"))

    def text(self, name):
        n = self.take("I")
        self.out(name, self.data[self.pos:self.pos + n].decode("latin-1"))
        self.pos += n

    def raw(self, name):
        n = self.take("I")
        self.out(name, "%d:%s" % (n, self.data[self.pos:self.pos + n].hex()))
        self.pos += n

    def double(self, name):
        self.out(name, "%g" % self.take("d"))

    def out(self, name, value):
        self.lines.append("%s=%s" % (name, value))


def data_object(r):
    kind = r.take("i")
    r.out("data.type", kind)
    if kind == 1:
        r.i32("kind"); r.i32("decodeTimeMs"); r.raw("storedData")
        n = r.take("I"); r.out("frameTimes", n)
        for _ in range(n):
            r.i32("frameTime")
        r.i32("majorVersion"); r.i32("minorVersion")
    elif kind == 2:
        r.i32("number"); r.byte("skipped")
        for name in ("hAlign", "vAlign", "hOffset", "vOffset"):
            r.i32(name)
    elif kind == 3:
        for name in ("volume", "balance", "format", "rate", "blockAlign"):
            r.i32(name)
        r.raw("encoded")
    elif kind == 4:
        r.raw("song"); r.i32("beatsPerMeasure")
        n = r.take("I"); r.out("dlsEntries", n)
        for _ in range(n):
            r.byte("flag"); r.text("name"); r.raw("loadedData"); r.byte("exportable"); r.i32("presetId")
    elif kind == 5:
        r.i32("color")
    elif kind == 6:
        for name in ("format", "hAlign", "vAlign", "hOffset", "vOffset"):
            r.i32(name)
        r.raw("encoded"); r.byte("clearAtEnd"); r.i32("majorVersion"); r.i32("minorVersion")
        r.byte("firstEncodingSaved"); r.i32("firstFormat"); r.raw("firstEncoding")
    elif kind == 7:
        r.i32("hAlign"); r.i32("vAlign"); r.byte("append"); r.text("text"); r.byte("clearAtEnd")
    elif kind == 8:
        r.i32("pattern")
    elif kind == 9:
        r.i32("byteCount")
    elif kind == 10:
        r.i32("count"); r.byte("infinite")
    else:
        raise ValueError("unknown data type %d" % kind)


def dump(data):
    if data[:4] != b"kfpd":
        raise ValueError("not a workspace file")
    count = struct.unpack_from("<I", data, 4)[0]
    if count != len(data) - 8:
        raise ValueError("count %d, file holds %d" % (count, len(data) - 8))
    r = Reader(data)
    r.pos = 8
    major, minor = r.take("H"), r.take("H")
    r.out("version", "%d.%d" % (major, minor))
    for name in ("bitmapEncoding", "simulatorWidth", "simulatorHeight", "charsPerLine", "framesPerSecond"):
        r.i32(name)
    r.byte("clearImage"); r.byte("displayGridlines"); r.text("engineLibrary")
    for name in ("audioRate", "audioBlockSize", "majorVersion", "minorVersion"):
        r.i32(name)
    r.double("leftEdgeTime"); r.double("scale")
    for name in ("author", "title", "day", "month", "year", "positionUnits"):
        r.text(name)
    r.i32("copyrightKind"); r.text("copyright"); r.i32("charSet"); r.text("formatVersion")
    r.i32("waveFormat"); r.i32("polyphonyMode"); r.i32("animationFormat")
    r.u32("entries")
    while r.pos < len(data):
        for name in ("id", "linkedId"):
            r.u32(name)
        for name in ("type", "channel"):
            r.i32(name)
        for name in ("start", "end", "length", "lead"):
            r.u32(name)
        r.byte("placed"); r.text("name")
        data_object(r)
    return "".join(line + "\n" for line in r.lines)


if __name__ == "__main__":
    with open(sys.argv[1], "rb") as f:
        sys.stdout.write(dump(f.read()))
