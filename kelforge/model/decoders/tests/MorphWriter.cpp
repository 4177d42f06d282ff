/*
 * Builds morph streams for tests from a MorphStream description. writeMorph turns the description
 * into bytes, and describeMorph turns the same description into JSON text with the attributes and
 * tags already resolved to colours and widths, so the two can be held against each other. The put
 * functions append to one growing buffer, so the order of their calls is the layout of the stream.
 * Several limits are checked on the way and broken ones throw std::invalid_argument. The frame
 * counts are written as they stand in the description, so countFrames has to run after the last
 * change to the segments.
 */
#include "MorphWriter.h"

#include <algorithm>
#include <sstream>
#include <stdexcept>

namespace kel::forge::test {
namespace {

// Marks an absent fill or background. It shares its value with the colour 0xffffffff, and the JSON
// shows it as 4294967295.
constexpr std::uint32_t kNone = 0xffffffffu;

// High byte first; bits above the sixteenth are dropped, so 0x12345 is written as 23 45.
void put16(Bytes& out, unsigned v) {
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
}

void put32(Bytes& out, std::uint32_t v) {
    put16(out, v >> 16);
    put16(out, v & 0xffff);
}

Bytes colourBytes(std::uint32_t colour) {
    Bytes out;
    put32(out, colour);
    return out;
}

// Packs two 12-bit values into three bytes, the middle one shared: x = 0x123 and y = 0x456 give 12
// 34 56. The range check matters because a larger value would lose its upper bits or spill into
// its neighbour.
void putCoord(Bytes& out, MorphCoord c) {
    if (c.x < 0 || c.x > 4095 || c.y < 0 || c.y > 4095)
        throw std::invalid_argument("coordinate off the grid");
    out.push_back(static_cast<std::uint8_t>(c.x >> 4));
    out.push_back(static_cast<std::uint8_t>(((c.x & 0x0f) << 4) | (c.y >> 8)));
    out.push_back(static_cast<std::uint8_t>(c.y & 0xff));
}

void putTags(Bytes& out, const std::vector<MorphTag>& tags) {
    for (const MorphTag& tag : tags) {
        put16(out, tag.tag);
        out.insert(out.end(), tag.payload.begin(), tag.payload.end());
    }
    // A zero tag ends the list and is written even when the list is empty. A tag numbered 0 inside
    // the list would therefore read as its end.
    put16(out, 0);
}

void putAttributes(Bytes& out, const std::vector<MorphAttribute>& attributes) {
    for (const MorphAttribute& a : attributes) {
        out.push_back(a.code);
        out.insert(out.end(), a.payload.begin(), a.payload.end());
    }
    // The same kind of end mark as for tags, but one byte wide, as attribute codes are.
    out.push_back(0);
}

bool isBox(std::uint8_t type) {
    return type == 1 || type == 2;
}

bool isDelta(std::uint8_t type) {
    return type == 0 || type == 3;
}

// Writes the origin, then a point count unless the type is a box, whose two points are implied.
// The first point is written in full; for types 0 and 3 each later one is the difference from the
// point before it, and for other types it is in full too.
void putGeometry(Bytes& out, std::uint8_t type, const MorphGeometry& g) {
    if (g.points.empty()) throw std::invalid_argument("a geometry without points");
    putCoord(out, g.origin);
    if (isBox(type)) {
        if (g.points.size() != 2) throw std::invalid_argument("a rectangle or ellipse has two points");
    } else {
        if (g.points.size() > 255) throw std::invalid_argument("more than 255 points");
        out.push_back(static_cast<std::uint8_t>(g.points.size()));
    }
    putCoord(out, g.points[0]);
    for (std::size_t i = 1; i < g.points.size(); ++i) {
        if (isDelta(type)) {
            const int dx = g.points[i].x - g.points[i - 1].x;
            const int dy = g.points[i].y - g.points[i - 1].y;
            if (dx < -128 || dx > 127 || dy < -128 || dy > 127)
                throw std::invalid_argument("a delta off a byte");
            // Signed differences go out in two's complement: from (100, 100) to (97, 110) gives fd
            // 0a.
            out.push_back(static_cast<std::uint8_t>(dx));
            out.push_back(static_cast<std::uint8_t>(dy));
        } else {
            putCoord(out, g.points[i]);
        }
    }
}

// What follows depends on the operation: 2 has eight values, 5 has four, 6 has a point map and
// then eight values, 7 has the map alone, and other codes add nothing.
void putParams(Bytes& out, const MorphOp& op) {
    unsigned values = 0;
    if (op.code == 2 || op.code == 6) values = 8;
    if (op.code == 5) values = 4;
    if (op.code == 6 || op.code == 7) {
        if (!op.map) throw std::invalid_argument("operations 6 and 7 need a point map");
        out.insert(out.end(), op.map->begin(), op.map->end());
    }
    for (unsigned i = 0; i < values; ++i) put16(out, static_cast<std::uint16_t>(op.params[i]));
}

// The fields follow in a fixed order: type, attributes, operation code, the operations with their
// sources, an origin or a geometry, and last the parameters.
void putSegmentShape(Bytes& out, const MorphSegmentShape& s) {
    out.push_back(s.type);
    putAttributes(out, s.attributes);
    out.push_back(s.opCode);
    const std::uint8_t code = s.opCode;
    const bool several = code == 111 || code == 127 || code == 255;
    // Code 1 carries its own geometry and refers to no source, so s.ops is ignored.
    if (code == 1) {
        putGeometry(out, s.type, *s.geometry);
        return;
    }
    if (several) {
        out.push_back(static_cast<std::uint8_t>(s.ops.size()));
        // Two operation codes share a byte, the first in the high half, and an odd count leaves
        // the last low half zero. Codes 2, 3 and 5 give 23 50, and the three source bytes follow
        // after them.
        for (std::size_t i = 0; i < s.ops.size(); i += 2) {
            const unsigned high = s.ops[i].code & 0x0f;
            const unsigned low = i + 1 < s.ops.size() ? s.ops[i + 1].code & 0x0f : 0;
            out.push_back(static_cast<std::uint8_t>((high << 4) | low));
        }
        for (const MorphOp& op : s.ops) out.push_back(op.source);
    } else {
        // The code of the single operation is not written again, yet putParams chooses by it, so
        // it has to equal s.opCode for the bytes to agree.
        if (s.ops.size() != 1) throw std::invalid_argument("a one-operation shape needs one operation");
        out.push_back(s.ops[0].source);
    }
    // Code 111 is in neither group: its operations are followed directly by their parameters.
    const bool originOnly = code == 4 || code == 5 || code == 127;
    const bool geometry = code == 2 || code == 3 || code == 6 || code == 7 || code == 255;
    if (originOnly) putCoord(out, *s.origin);
    if (geometry) {
        if (!s.geometry) throw std::invalid_argument("the operation code needs a geometry");
        putGeometry(out, s.type, *s.geometry);
    }
    for (const MorphOp& op : s.ops) putParams(out, op);
}

struct Look {
    std::uint32_t pen = 0;
    std::uint32_t fill = kNone;
    unsigned width = 1;
};

// Applies the attributes in order over the defaults, so a later one overrides an earlier one. Code
// 0x7f puts a single property back to its default, chosen by its payload byte.
Look lookOf(const std::vector<MorphAttribute>& attributes) {
    Look look;
    for (const MorphAttribute& a : attributes) {
        const auto colour = [&]() {
            // Index 0 is the length byte, so the colour starts at index 1: the payload 04 00 00 ff
            // 00 gives 0x0000ff00.
            return (std::uint32_t{a.payload[1]} << 24) | (std::uint32_t{a.payload[2]} << 16) |
                   (std::uint32_t{a.payload[3]} << 8) | a.payload[4];
        };
        if (a.code == 0x01) look.width = a.payload[0];
        if (a.code == 0x7f) {
            if (a.payload[0] == 0x01) look.width = 1;
            if (a.payload[0] == 0x80) look.pen = 0;
            if (a.payload[0] == 0x81) look.fill = kNone;
        }
        // A colour needs its length byte and four more. A shorter attribute is passed over and the
        // earlier colour stays.
        if ((a.code == 0x80 || a.code == 0x81) && a.payload.size() >= 5 && a.payload[0] >= 4) {
            (a.code == 0x80 ? look.pen : look.fill) = colour();
        }
    }
    return look;
}

// Works like lookOf, with the last matching tag deciding. Tag 0x7fff with payload 80 01 takes back
// a background set before it in the same list.
std::uint32_t backgroundOf(const std::vector<MorphTag>& tags) {
    std::uint32_t background = kNone;
    for (const MorphTag& t : tags) {
        if (t.tag == 0x7fff && t.payload.size() == 2 && t.payload[0] == 0x80 && t.payload[1] == 0x01) {
            background = kNone;
        }
        // The length takes two bytes here, so the colour starts at index 2 and the payload needs
        // six bytes at least.
        if (t.tag == 0x8001 && t.payload.size() >= 6 && ((t.payload[0] << 8) | t.payload[1]) >= 4) {
            background = (std::uint32_t{t.payload[2]} << 24) | (std::uint32_t{t.payload[3]} << 16) |
                         (std::uint32_t{t.payload[4]} << 8) | t.payload[5];
        }
    }
    return background;
}

void describeLook(std::ostringstream& out, std::uint8_t type, const std::vector<MorphAttribute>& attributes) {
    const Look look = lookOf(attributes);
    // unsigned{type} makes the stream print a number; a std::uint8_t would come out as a
    // character.
    out << "\"type\": " << unsigned{type} << ", \"pen\": " << look.pen << ", \"fill\": " << look.fill
        << ", \"width\": " << look.width;
}

void describeCoord(std::ostringstream& out, MorphCoord c) {
    out << "[" << c.x << ", " << c.y << "]";
}

void describeGeometry(std::ostringstream& out, const std::optional<MorphGeometry>& g) {
    // A shape without a geometry still gets its points key, as null, so a reader can tell it from
    // an empty list.
    if (!g) {
        out << ", \"points\": null";
        return;
    }
    out << ", \"origin\": ";
    describeCoord(out, g->origin);
    out << ", \"points\": [";
    for (std::size_t i = 0; i < g->points.size(); ++i) {
        if (i != 0) out << ", ";
        describeCoord(out, g->points[i]);
    }
    out << "]";
}

}  // namespace

MorphAttribute MorphAttribute::pen(std::uint32_t colour) {
    // The braces make one byte of value 4, the length of the colour that follows, not four bytes.
    Bytes payload{4};
    const Bytes c = colourBytes(colour);
    payload.insert(payload.end(), c.begin(), c.end());
    return {0x80, payload};
}

MorphAttribute MorphAttribute::fill(std::uint32_t colour) {
    MorphAttribute a = pen(colour);
    a.code = 0x81;
    return a;
}

MorphAttribute MorphAttribute::skipped(std::uint8_t code, const Bytes& bytes) {
    // Codes below 0x80 have one payload byte and no length, so only the first byte given is used,
    // or 0 if there is none. From 0x80 up, a length byte goes in front.
    if (code < 0x80) return {code, {bytes.empty() ? std::uint8_t{0} : bytes[0]}};
    Bytes payload{static_cast<std::uint8_t>(bytes.size())};
    payload.insert(payload.end(), bytes.begin(), bytes.end());
    return {code, payload};
}

MorphTag MorphTag::background(std::uint32_t colour) {
    Bytes payload{0, 4};
    const Bytes c = colourBytes(colour);
    payload.insert(payload.end(), c.begin(), c.end());
    return {0x8001, payload};
}

MorphTag MorphTag::skipped(std::uint16_t tag, const Bytes& bytes) {
    // With the top bit clear, a tag has exactly two payload bytes: missing ones become 0 and extra
    // ones are ignored. With it set, a 16-bit length comes before the bytes.
    if ((tag & 0x8000) == 0)
        return {
            tag,
            {bytes.size() > 0 ? bytes[0] : std::uint8_t{0}, bytes.size() > 1 ? bytes[1] : std::uint8_t{0}}};
    Bytes payload;
    put16(payload, static_cast<unsigned>(bytes.size()));
    payload.insert(payload.end(), bytes.begin(), bytes.end());
    return {tag, payload};
}

Bytes writeMorph(const MorphStream& stream) {
    Bytes out{'m', 'o', 'r', 'p'};
    put32(out, stream.value);
    put16(out, stream.version);
    // Each flag says whether an extension block follows. Two blocks are written as 1, length,
    // block, 1, length, block, 0, and none at all as a single 0.
    put16(out, stream.extensions.empty() ? 0 : 1);
    for (std::size_t i = 0; i < stream.extensions.size(); ++i) {
        const Bytes& block = stream.extensions[i];
        // An empty block is refused as well as one whose length would not fit the 16-bit field.
        if (block.empty() || block.size() > 0xffff)
            throw std::invalid_argument("an extension block of 1-65535 bytes");
        put16(out, static_cast<unsigned>(block.size()));
        out.insert(out.end(), block.begin(), block.end());
        put16(out, i + 1 < stream.extensions.size() ? 1 : 0);
    }
    put16(out, stream.frameInterval);
    put16(out, stream.frameCount);
    put16(out, stream.keyFrameCount);
    putTags(out, stream.keyTags);
    if (stream.keyShapes.size() > 255) throw std::invalid_argument("more than 255 shapes");
    out.push_back(static_cast<std::uint8_t>(stream.keyShapes.size()));
    for (const MorphKeyShape& s : stream.keyShapes) {
        out.push_back(s.type);
        putAttributes(out, s.attributes);
        putGeometry(out, s.type, s.geometry);
    }
    for (const MorphSegment& segment : stream.segments) {
        putTags(out, segment.tags);
        if (segment.steps < 1 || segment.steps > 256) throw std::invalid_argument("1-256 steps");
        if (segment.shapes.size() > 255) throw std::invalid_argument("more than 255 shapes");
        // Stored less one, so that 1 to 256 steps fit a byte as 0 to 255.
        out.push_back(static_cast<std::uint8_t>(segment.steps - 1));
        out.push_back(static_cast<std::uint8_t>(segment.shapes.size()));
        for (const MorphSegmentShape& s : segment.shapes) putSegmentShape(out, s);
    }
    return out;
}

// Follows the order of writeMorph but does not check its limits. Separators go before each element
// except the first, which keeps the JSON valid for empty lists too.
std::string describeMorph(const MorphStream& stream) {
    std::ostringstream out;
    out << "{\"frames\": " << stream.frameCount << ", \"keyframes\": " << stream.keyFrameCount;
    out << ", \"key\": {\"background\": " << backgroundOf(stream.keyTags) << ", \"shapes\": [";
    for (std::size_t i = 0; i < stream.keyShapes.size(); ++i) {
        const MorphKeyShape& s = stream.keyShapes[i];
        out << (i != 0 ? ", " : "") << "{";
        describeLook(out, s.type, s.attributes);
        describeGeometry(out, s.geometry);
        out << "}";
    }
    out << "]}, \"segments\": [";
    for (std::size_t g = 0; g < stream.segments.size(); ++g) {
        const MorphSegment& segment = stream.segments[g];
        out << (g != 0 ? ", " : "") << "{\"steps\": " << segment.steps
            << ", \"background\": " << backgroundOf(segment.tags) << ", \"shapes\": [";
        for (std::size_t i = 0; i < segment.shapes.size(); ++i) {
            const MorphSegmentShape& s = segment.shapes[i];
            out << (i != 0 ? ", " : "") << "{";
            describeLook(out, s.type, s.attributes);
            out << ", \"code\": " << unsigned{s.opCode};
            if (s.origin) {
                out << ", \"origin\": ";
                describeCoord(out, *s.origin);
            }
            describeGeometry(out, s.geometry);
            out << ", \"ops\": [";
            for (std::size_t o = 0; o < s.ops.size(); ++o) {
                const MorphOp& op = s.ops[o];
                out << (o != 0 ? ", " : "") << "{\"code\": " << unsigned{op.code}
                    << ", \"source\": " << unsigned{op.source} << ", \"params\": [";
                // Lists the whole params array, while putParams writes only the values its
                // operation uses.
                for (std::size_t p = 0; p < op.params.size(); ++p)
                    out << (p != 0 ? ", " : "") << op.params[p];
                out << "], \"map\": ";
                if (op.map) {
                    out << "[";
                    for (std::size_t m = 0; m < op.map->size(); ++m)
                        out << (m != 0 ? ", " : "") << unsigned{(*op.map)[m]};
                    out << "]";
                } else {
                    out << "null";
                }
                out << "}";
            }
            out << "]}";
        }
        out << "]}";
    }
    out << "]}\n";
    return out.str();
}

// The first key frame counts as one frame and each step adds another; each segment ends in a key
// frame of its own. Segments of 256, 256 and 87 steps give 600 frames and 4 key frames.
void countFrames(MorphStream& stream) {
    unsigned frames = 1;
    for (const MorphSegment& s : stream.segments) frames += s.steps;
    stream.frameCount = static_cast<std::uint16_t>(frames);
    stream.keyFrameCount = static_cast<std::uint16_t>(stream.segments.size() + 1);
}

MorphStream walkingSquare(unsigned frames, std::uint16_t interval) {
    // The right edge lies at x + 1200, so the largest x used, 2400, reaches 3600 and stays on the
    // grid. Sides of 1200 would not fit a one-byte difference, but type 4 writes its points in
    // full.
    const auto square = [](int x) {
        return MorphGeometry{{x, 400}, {{x, 400}, {x + 1200, 400}, {x + 1200, 1600}, {x, 1600}}};
    };
    MorphStream s;
    s.frameInterval = interval;
    s.keyShapes = {
        MorphKeyShape{4, {MorphAttribute::pen(0x0000FF00), MorphAttribute::fill(0xFF000000)}, square(400)}};
    // Segments of at most 256 steps, to the right and back in turn.
    unsigned left = frames > 0 ? frames - 1 : 0;
    bool right = true;
    while (left > 0) {
        MorphSegment segment;
        segment.steps = std::min(left, 256u);
        left -= segment.steps;
        MorphSegmentShape target;
        target.type = 4;
        target.opCode = 3;
        target.ops = {MorphOp{3, 0, {}, std::nullopt}};
        target.geometry = square(right ? 2400 : 400);
        segment.shapes = {target};
        s.segments.push_back(segment);
        right = !right;
    }
    countFrames(s);
    return s;
}

}  // namespace kel::forge::test
