#!/usr/bin/env python3
"""The frames of a morph animation worked out from its description (MorphWriter's describeMorph),
independently of the engine: key frames, operations, the step table and colour fades, printed as
morphdump prints them.

usage: morph_reference.py DESCRIPTION.json WIDTHxHEIGHT FRAME... [--break CODE]

--break CODE changes the formula of one operation code on purpose (the tests show that the
comparison then fails).
"""
import json
import sys

NONE = 0xFFFFFFFF
BROKEN = None


def clamp(v):
    return max(0, min(0xFFFF, v))


class Shape:
    def __init__(self, kind, pen, fill, width, origin, points):
        self.type = kind
        self.pen = pen
        self.fill = fill
        self.width = width
        self.origin = origin  # device (x, y) or None
        self.points = points  # device [(x, y)]


def scaled(coord, width, height):
    return (clamp((coord[0] * width * 16) >> 16), clamp((coord[1] * height * 16) >> 16))


def shape_of(d, width, height):
    origin = d.get("origin")
    points = d.get("points")
    return Shape(d["type"], d["pen"], d["fill"], d["width"],
                 scaled(origin, width, height) if origin is not None else None,
                 [scaled(p, width, height) for p in points] if points is not None else [])


def diffs(a, b):
    return [((b >> s) & 0xFF) - ((a >> s) & 0xFF) for s in (8, 16, 24)]


def fade(a, diff, t):
    value = 0
    for i, s in enumerate((8, 16, 24)):
        value |= ((((a >> s) & 0xFF) + ((t * diff[i]) >> 16)) & 0xFF) << s
    return value


class Op:
    pass


class Segment:
    """A segment prepared against its source key frame: the targets (the next key frame) and the
    operations with their colour differences."""

    def __init__(self, desc, source, width, height):
        self.steps = desc["steps"]
        self.background = desc["background"]
        self.source = source
        self.targets = []
        self.ops = []  # per target: [Op]
        self.error = None
        for d in desc["shapes"]:
            target = shape_of(d, width, height)
            read_count = len(target.points)
            ops = []
            for od in d["ops"]:
                op = Op()
                op.code = od["code"]
                op.source = od["source"]
                op.valid = op.source < len(source.shapes)
                op.params = od["params"]
                op.map_source = op.map_target = None
                op.count = 0
                if op.code in (6, 7):
                    s_count = len(source.shapes[op.source].points)
                    m = max(s_count, read_count)
                    assert len(od["map"]) == m, "the description's map has M entries"
                    op.count = m
                    if s_count < read_count:
                        op.map_source = od["map"]
                    else:
                        op.map_target = od["map"]
                ops.append(op)
            self.targets.append((target, d["code"]))
            self.ops.append(ops)
        # Preparation, in shape order and operation order.
        for (target, code), ops in zip(self.targets, self.ops):
            for op in ops:
                if not op.valid:
                    continue
                s = source.shapes[op.source]
                if target.origin is None:
                    target.origin = s.origin
                if op.code in (4, 5):
                    moved = []
                    for (x, y) in s.points:
                        dx, dy = x - s.origin[0], y - s.origin[1]
                        if op.code == 4:
                            moved.append((clamp(target.origin[0] + dx), clamp(target.origin[1] + dy)))
                        else:
                            q = op.params
                            moved.append((clamp(((q[0] * dx + q[1] * dy) >> 8) + target.origin[0]),
                                          clamp(((q[2] * dx + q[3] * dy) >> 8) + target.origin[1])))
                    target.points = moved
                elif (op.code == 0 or code == 111) and not target.points:
                    target.points = list(s.points)
                op.pen = diffs(s.pen, target.pen) if s.pen != target.pen else None
                op.fill = diffs(s.fill, target.fill) if s.fill != target.fill else None
        for (target, code), ops in zip(self.targets, self.ops):
            for op in ops:
                if not op.valid:
                    continue
                n = len(source.shapes[op.source].points)
                if op.code in (2, 3, 4) and len(target.points) < n:
                    self.error = 2
                if op.code in (6, 7):
                    for i in range(op.count):
                        si = op.map_source[i] if op.map_source else i
                        ti = op.map_target[i] if op.map_target else i
                        if si >= n or ti >= len(target.points):
                            self.error = 2
        self.bg_diff = diffs(source.background, self.background) if source.background != self.background else None
        self.next = KeyFrame([t for t, _ in self.targets], self.background)

    def frame(self, k, width, height):
        t = k * 65536 // self.steps
        u = 65536 - t
        t2 = (t * t) >> 16
        u2 = (u * u) // 65536
        out = []
        for (target, code), ops in zip(self.targets, self.ops):
            for op in ops:
                out.append(self.output(op, target, t, u, t2, u2))
        background = fade(self.source.background, self.bg_diff, t) if self.bg_diff else self.background
        return background, out

    def output(self, op, target, t, u, t2, u2):
        if not op.valid:
            return Shape(target.type, target.pen, target.fill, target.width, None, list(target.points))
        s = self.source.shapes[op.source]
        kind = target.type if op.code <= 1 else s.type
        pen = fade(s.pen, op.pen, t) if op.pen else s.pen
        fill = fade(s.fill, op.fill, t) if op.fill else s.fill
        code = op.code
        if code in (0, 1):
            return Shape(kind, pen, fill, s.width, None, list(target.points))
        sp, tp = s.points, target.points
        so, to = s.origin, target.origin
        if code in (6, 7):
            pairs = [(sp[op.map_source[i] if op.map_source else i], tp[op.map_target[i] if op.map_target else i])
                     for i in range(op.count)]
        elif code == 5:
            pairs = [(p, None) for p in sp]
        else:
            pairs = [(sp[j], tp[j]) for j in range(len(sp))]
        produced = []
        previous = None
        for pair in reversed(pairs):
            if previous is not None and pair == previous:
                continue
            previous = pair
            a, b = pair
            if code in (3, 4, 7):
                tt = t + 1 if BROKEN == code else t
                produced.append((clamp(a[0] + (((b[0] - a[0]) * tt) >> 16)),
                                 clamp(a[1] + (((b[1] - a[1]) * tt) >> 16))))
            elif code in (2, 6):
                q = op.params
                dsx, dsy = a[0] - so[0], a[1] - so[1]
                dtx, dty = b[0] - to[0], b[1] - to[1]
                cx = (q[0] * dsx + q[2] * dsy + q[4] * dtx + q[6] * dty) >> 8
                cy = (q[1] * dsx + q[3] * dsy + q[5] * dtx + q[7] * dty) >> 8
                if BROKEN == code:
                    cx = -cx
                x = so[0] + (((to[0] - so[0]) * t + cx * (t - t2) + dsx * u2 + dtx * t2) >> 16)
                y = so[1] + (((to[1] - so[1]) * t + cy * (t - t2) + dsy * u2 + dty * t2) >> 16)
                produced.append((clamp(x), clamp(y)))
            else:
                q = op.params
                m11 = u + ((t * q[0]) >> 8)
                m12 = (t * q[1]) >> 8
                m21 = (t * q[2]) >> 8
                m22 = u + ((t * q[3]) >> 8)
                if BROKEN == code:
                    m12, m21 = m21, m12
                dx, dy = a[0] - so[0], a[1] - so[1]
                x = so[0] + (((to[0] - so[0]) * t + m11 * dx + m12 * dy) >> 16)
                y = so[1] + (((to[1] - so[1]) * t + m21 * dx + m22 * dy) >> 16)
                produced.append((clamp(x), clamp(y)))
        produced.reverse()
        return Shape(kind, pen, fill, s.width, None, produced)


class KeyFrame:
    def __init__(self, shapes, background):
        self.shapes = shapes
        self.background = background


def print_frame(number, background, shapes, width, height):
    box = [min(width, 0xFFFF), min(height, 0xFFFF), 0, 0]
    for s in shapes:
        for (x, y) in s.points:
            box = [min(box[0], x), min(box[1], y), max(box[2], x), max(box[3], y)]
    lines = ["frame %d background %08x box %d %d %d %d shapes %d" % (number, background, *box, len(shapes))]
    for i, s in enumerate(shapes):
        line = "  shape %d type %d pen %08x fill %08x width %d points %d" % (i, s.type, s.pen, s.fill, s.width,
                                                                             len(s.points))
        lines.append(line + "".join(" %d,%d" % p for p in s.points))
    return "\n".join(lines) + "\n"


def main(argv):
    global BROKEN
    if "--break" in argv:
        at = argv.index("--break")
        BROKEN = int(argv[at + 1])
        del argv[at:at + 2]
    desc = json.load(open(argv[1]))
    width, height = (max(int(v), 1) for v in argv[2].split("x"))
    frames = [int(v) for v in argv[3:]]

    key = KeyFrame([shape_of(d, width, height) for d in desc["key"]["shapes"]], desc["key"]["background"])
    segments = []
    source = key
    if desc["keyframes"] >= 2:
        for sd in desc["segments"]:
            segment = Segment(sd, source, width, height)
            segments.append(segment)
            source = segment.next
    out = []
    for n in frames:
        if n >= desc["frames"]:
            out.append("frame %d error 3\n" % n)
            continue
        if desc["keyframes"] < 2:
            out.append(print_frame(n, key.background, key.shapes, width, height))
            continue
        first = 0
        done = False
        for segment in segments:
            if segment.error:
                out.append("frame %d error %d\n" % (n, segment.error))
                done = True
                break
            if n < first + segment.steps:
                k = n - first
                if k == 0:
                    out.append(print_frame(n, segment.source.background, segment.source.shapes, width, height))
                else:
                    background, shapes = segment.frame(k, width, height)
                    out.append(print_frame(n, background, shapes, width, height))
                done = True
                break
            first += segment.steps
        if not done:
            last = segments[-1].next if segments else key
            out.append(print_frame(n, last.background, last.shapes, width, height))
    sys.stdout.write("".join(out))


if __name__ == "__main__":
    main(sys.argv)
