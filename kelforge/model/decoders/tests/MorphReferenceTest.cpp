// morphdump against an independent reference (morph_reference.py, written from the format's step
// table): generated streams with every operation code, both point-map directions, several
// operations in a shape, colour and background fades, at four output sizes, frames asked for
// forward, backward and in a random order.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <string>

#include "MorphWriter.h"
#include "testsupport/Sampled.h"
#include "testsupport/ScratchDir.h"
#include "testsupport/Tools.h"

namespace kel::forge {
namespace {

using test::Bytes;
using test::MorphAttribute;
using test::MorphCoord;
using test::MorphGeometry;
using test::MorphKeyShape;
using test::MorphOp;
using test::MorphSegment;
using test::MorphSegmentShape;
using test::MorphStream;
using test::MorphTag;

// KEL_BINARY_DIR comes from the build, so the tests run the morphdump of their own build tree and
// not one found on the path.
const std::string kMorphDump = std::string(KEL_BINARY_DIR) + "/bin/morphdump";

// Turns a seed into one random stream. Each segment's operations read the shapes of the key frame
// before it, so the parts must be made in stream order, with m_counts carrying the point counts
// across. Call stream() once per object: the counts, code sets and flags start empty only in a new
// one.
class Generator {
public:
    explicit Generator(unsigned seed) : m_random(seed) {}

    // What the streams written so far hold.
    std::set<unsigned> codes, ops;
    // Set by operations 6 and 7: sourceMap when the source has fewer points than the target,
    // targetMap otherwise, which takes in equal counts and shapes without geometry.
    bool sourceMap = false, targetMap = false;

    MorphStream stream() {
        MorphStream s;
        s.keyTags = tags();
        const int shapes = pick(1, 6);
        for (int i = 0; i < shapes; ++i) {
            const std::uint8_t type = static_cast<std::uint8_t>(pick(0, 5));
            // A braced list is evaluated left to right, so the attributes are always drawn before
            // the geometry. As function arguments their order would be open, and one seed could
            // give different streams.
            MorphKeyShape shape{type, attributes(), geometry(type, pointCount(type))};
            m_counts.push_back(shape.geometry.points.size());
            s.keyShapes.push_back(shape);
        }
        const int segments = pick(1, 4);
        for (int g = 0; g < segments; ++g) s.segments.push_back(segment());
        // Needs the finished segments, so it comes last; fixtures() then reads frameCount to know
        // which frames to ask for.
        test::countFrames(s);
        return s;
    }

private:
    // Both ends are included, and low must not exceed high. The engine's numbers are fixed by the
    // standard but the distribution's mapping is not, so a seed's stream can change with the
    // standard library.
    int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(m_random); }

    std::uint32_t colour() {
        // One colour in five is all ones, the value morphdump prints for a colour that is not set.
        // A plain 32-bit draw would almost never hit it.
        if (pick(0, 4) == 0) return 0xffffffffu;
        return std::uniform_int_distribution<std::uint32_t>()(m_random);
    }

    std::vector<MorphTag> tags() {
        std::vector<MorphTag> list;
        if (pick(0, 3) != 0) list.push_back(MorphTag::background(colour()));
        if (pick(0, 4) == 0)
            list.push_back(MorphTag::skipped(0x8100, Bytes(static_cast<std::size_t>(pick(0, 30)), 3)));
        if (pick(0, 6) == 0) list.push_back(MorphTag::value(0x8001));
        return list;
    }

    std::vector<MorphAttribute> attributes() {
        std::vector<MorphAttribute> list;
        if (pick(0, 3) != 0) list.push_back(MorphAttribute::pen(colour()));
        if (pick(0, 2) != 0) list.push_back(MorphAttribute::fill(colour()));
        if (pick(0, 2) == 0) list.push_back(MorphAttribute::width(static_cast<std::uint8_t>(pick(0, 9))));
        return list;
    }

    // Types 1 and 2 are held by exactly two points. The others take any count, a single point
    // included, but never 0, which map() relies on.
    std::size_t pointCount(std::uint8_t type) {
        return type == 1 || type == 2 ? 2 : static_cast<std::size_t>(pick(1, 24));
    }

    MorphCoord coord() { return {pick(0, 4095), pick(0, 4095)}; }

    // The first point is pushed before the loop, so there is at least one whatever the count. The
    // origin is drawn separately and need not match it. Types 0 and 3 walk in steps of at most 120
    // per axis; the others jump anywhere in the range.
    MorphGeometry geometry(std::uint8_t type, std::size_t count) {
        MorphGeometry g;
        g.origin = coord();
        g.points.push_back(coord());
        for (std::size_t i = 1; i < count; ++i) {
            if (type == 0 || type == 3) {
                // Refers into the vector that grows below. That works because the new point is
                // computed in full before push_back can move the storage.
                const MorphCoord& p = g.points.back();
                // Now and then the same point again, which the frames between key frames leave out.
                const int dx = pick(0, 5) == 0 ? 0 : pick(-120, 120),
                          dy = pick(0, 5) == 0 ? 0 : pick(-120, 120);
                // Clamping keeps the walk in range and can only shorten a step: from x 4000 a dx
                // of 120 gives 4120, stored as 4095.
                g.points.push_back({std::clamp(p.x + dx, 0, 4095), std::clamp(p.y + dy, 0, 4095)});
            } else {
                g.points.push_back(pick(0, 5) == 0 ? g.points.back() : coord());
            }
        }
        return g;
    }

    // Only codes 2, 5 and 6 get values: 5 fills the first four, with a wider range for the outer
    // two, while 2 and 6 fill all eight. For the other codes, and the last four of code 5, the
    // values stay 0.
    std::array<std::int16_t, 8> params(std::uint8_t code) {
        std::array<std::int16_t, 8> p{};
        if (code == 5) {
            for (int i = 0; i < 4; ++i)
                p[i] = static_cast<std::int16_t>(i == 0 || i == 3 ? pick(-300, 500) : pick(-200, 200));
        } else if (code == 2 || code == 6) {
            for (auto& v : p) v = static_cast<std::int16_t>(pick(-600, 600));
        }
        return p;
    }

    // One entry for each point of the longer list, each an index into the shorter one. Entries are
    // drawn freely, so points of the shorter list may be repeated or left out. smaller must be at
    // least 1, or pick() would get an upper bound of -1.
    Bytes map(std::size_t m, std::size_t smaller) {
        Bytes out;
        for (std::size_t i = 0; i < m; ++i)
            out.push_back(static_cast<std::uint8_t>(pick(0, static_cast<int>(smaller) - 1)));
        return out;
    }

    // A type whose geometry can hold `count` points.
    std::uint8_t typeFor(std::size_t count) {
        // Two points fit every type, so a third of such shapes become type 1 or 2; any other count
        // must stay with the types that take a free number of points.
        if (count == 2 && pick(0, 2) == 0) return static_cast<std::uint8_t>(pick(1, 2));
        const std::uint8_t types[] = {0, 3, 4, 5};
        return types[pick(0, 3)];
    }

    // targetPoints is 0 for a shape without geometry of its own. m_counts is read only for codes 6
    // and 7, so source must be a real shape for those but may lie beyond the key frame for code 1.
    MorphOp op(std::uint8_t code, std::uint8_t source, std::size_t targetPoints) {
        MorphOp o{code, source, params(code), std::nullopt};
        ops.insert(code);
        if (code == 6 || code == 7) {
            // With 5 source and 9 target points the map has 9 entries from 0 to 4 and sourceMap is
            // set. With 9 and 5 it has the same form but sets targetMap. With 9 and no geometry it
            // has 9 entries from 0 to 8.
            const std::size_t s = m_counts[source];
            (s < targetPoints ? sourceMap : targetMap) = true;
            // A shape without geometry gets the source's points: the map indexes them.
            o.map = map(std::max(s, targetPoints), targetPoints == 0 ? s : std::min(s, targetPoints));
        }
        return o;
    }

    MorphSegment segment() {
        MorphSegment segment;
        segment.steps = static_cast<unsigned>(pick(1, 7));
        segment.tags = tags();
        // Counts of the key frame being built. They are kept apart from m_counts until the loop
        // ends, because every shape here still takes its source from the key frame before.
        std::vector<std::size_t> next;
        const int shapes = pick(1, 7);
        const int keyShapes = static_cast<int>(m_counts.size());
        for (int i = 0; i < shapes; ++i) {
            MorphSegmentShape shape;
            shape.attributes = attributes();
            const auto source = static_cast<std::uint8_t>(pick(0, keyShapes - 1));
            const std::size_t sourcePoints = m_counts[source];
            // 0 to 7 give a shape with that single operation code; 8 to 11 give a combined one,
            // where 10 and 11 both lead to 255.
            const int kind = pick(0, 11);
            // Holds for codes 0, 4 and 5 and for the combined shapes, which end up with as many
            // points as their source.
            std::size_t points = sourcePoints;
            if (kind <= 7) {
                const auto code = static_cast<std::uint8_t>(kind);
                shape.opCode = code;
                // A new shape with no source. It adds nothing to ops, so operation 1 gets into
                // that set only through the combined shapes below.
                if (code == 1) {
                    shape.type = static_cast<std::uint8_t>(pick(0, 5));
                    points = pointCount(shape.type);
                    shape.geometry = geometry(shape.type, points);
                } else if (code == 0 || code == 4 || code == 5) {
                    shape.type = static_cast<std::uint8_t>(pick(0, 5));
                    if (code != 0) shape.origin = coord();
                    shape.ops = {op(code, source, 0)};
                } else {
                    // 2 and 3 over at least the source's points; 6 and 7 over any count.
                    points = code <= 3 ? sourcePoints + static_cast<std::size_t>(pick(0, 1) * pick(0, 3))
                                       : static_cast<std::size_t>(pick(1, 24));
                    // The type follows from the count, so a two-point polygon may turn into type 1
                    // or 2 here.
                    shape.type = typeFor(points);
                    shape.geometry = geometry(shape.type, points);
                    shape.ops = {op(code, source, points)};
                }
            } else {
                // Several operations from one source; an operation 1 may name any shape, even one
                // beyond the key frame.
                const int variant = kind - 8;
                shape.opCode = variant == 0 ? 111 : variant == 1 ? 127 : 255;
                // 255 carries its own geometry with the source's count, so its type must be able
                // to hold that many points. 111 and 127 carry no points and may name any type.
                shape.type =
                    shape.opCode == 255 ? typeFor(sourcePoints) : static_cast<std::uint8_t>(pick(0, 5));
                const std::size_t readPoints = shape.opCode == 255 ? sourcePoints : 0;
                if (shape.opCode == 255) shape.geometry = geometry(shape.type, sourcePoints);
                if (shape.opCode == 127) shape.origin = coord();
                // At most five operations, and never more than the previous key frame has shapes.
                const int count = pick(1, std::min(keyShapes, 5));
                for (int o = 0; o < count; ++o) {
                    auto code = static_cast<std::uint8_t>(pick(0, 7));
                    // The first operation of 127 is always 4 or 5, and that of 111 is never 1; the
                    // first of 255 may be any code.
                    if (o == 0 && shape.opCode == 127) code = static_cast<std::uint8_t>(pick(4, 5));
                    if (o == 0 && shape.opCode == 111 && code == 1) code = 0;
                    std::uint8_t from = source;
                    if (code == 1 && o != 0)
                        from = static_cast<std::uint8_t>(pick(0, 1) != 0 ? pick(0, 255)
                                                                         : pick(0, keyShapes - 1));
                    if (o == 0 || code != 1) from = source;
                    shape.ops.push_back(op(code, from, readPoints));
                }
            }
            codes.insert(shape.opCode);
            next.push_back(points);
            segment.shapes.push_back(shape);
        }
        // From here on the next segment's sources index this key frame's shapes.
        m_counts = next;
        return segment;
    }

    std::mt19937 m_random;
    std::vector<std::size_t> m_counts;
};

// One stream in two forms: the bytes morphdump decodes and the description the reference reads.
// The reference never sees the bytes.
struct Fixture {
    std::string stream;
    std::string description;
    std::uint32_t frames;
};

// For 3 frames the first two are "0 1 2 " and "2 1 0 "; the third holds each frame twice,
// shuffled, so a frame can follow itself. Every text ends in a space, which lets compare() join
// them. The shared generator moves on, so each call shuffles differently.
std::vector<std::string> orders(std::uint32_t frames, std::mt19937& random) {
    std::vector<std::string> forward, backward, shuffled;
    for (std::uint32_t i = 0; i < frames; ++i) forward.push_back(std::to_string(i));
    backward.assign(forward.rbegin(), forward.rend());
    shuffled = forward;
    shuffled.insert(shuffled.end(), forward.begin(), forward.end());
    std::shuffle(shuffled.begin(), shuffled.end(), random);
    std::string a, b, c;
    for (const auto& v : forward) a += v + " ";
    for (const auto& v : backward) b += v + " ";
    for (const auto& v : shuffled) c += v + " ";
    return {a, b, c};
}

// Runs of spaces give no empty words, and the last word is kept even without a space after it.
std::vector<std::string> words(const std::string& text) {
    std::vector<std::string> out;
    std::string word;
    for (char ch : text) {
        if (ch == ' ') {
            if (!word.empty()) out.push_back(word);
            word.clear();
        } else {
            word += ch;
        }
    }
    if (!word.empty()) out.push_back(word);
    return out;
}

class MorphReference : public ::testing::Test {
protected:
    // Skipping in SetUp keeps the test body from running, so compare() never starts with an empty
    // m_python.
    void SetUp() override {
        m_python = testsupport::findProgram("python3");
        if (m_python.empty()) GTEST_SKIP() << "python3 is not installed";
    }

    std::vector<Fixture> fixtures(testsupport::ScratchDir& folder, int count) {
        std::vector<Fixture> out;
        std::set<unsigned> codes, ops;
        bool sourceMap = false, targetMap = false, backgroundFade = false;
        for (int i = 0; i < count; ++i) {
            // The seed depends on the index alone, so a shorter list is the beginning of a longer
            // one: the six streams of the broken check are the first six of the sixteen.
            Generator generator(static_cast<unsigned>(1000 + i));
            const MorphStream s = generator.stream();
            codes.insert(generator.codes.begin(), generator.codes.end());
            ops.insert(generator.ops.begin(), generator.ops.end());
            sourceMap = sourceMap || generator.sourceMap;
            targetMap = targetMap || generator.targetMap;
            for (const MorphSegment& segment : s.segments)
                backgroundFade = backgroundFade || !segment.tags.empty();
            Fixture f;
            f.stream = (folder.path() / ("s" + std::to_string(i) + ".mor")).string();
            f.description = (folder.path() / ("s" + std::to_string(i) + ".json")).string();
            f.frames = s.frameCount;
            const Bytes bytes = test::writeMorph(s);
            // The temporary stream is closed at the end of the statement, so the file is complete
            // before a tool opens it.
            std::ofstream(f.stream, std::ios::binary)
                .write(reinterpret_cast<const char*>(bytes.data()),
                       static_cast<std::streamsize>(bytes.size()));
            std::ofstream(f.description) << test::describeMorph(s);
            out.push_back(f);
        }
        // Fewer streams need not reach every code. The seeds are fixed, so a change to the order
        // or number of draws in Generator can fail these checks with the decoder untouched.
        if (count >= 16) {
            EXPECT_EQ(codes, (std::set<unsigned>{0, 1, 2, 3, 4, 5, 6, 7, 111, 127, 255}));
            EXPECT_EQ(ops, (std::set<unsigned>{0, 1, 2, 3, 4, 5, 6, 7}));
            EXPECT_TRUE(sourceMap && targetMap && backgroundFade);
        }
        return out;
    }

    // The reference's and morphdump's outputs for each fixture, size and order; the count that differ
    // (without a report, 1 at the first that differs).
    int compare(const std::vector<Fixture>& list, const std::vector<std::string>& extra, bool report) {
        std::mt19937 random(7);
        int differing = 0;
        for (const Fixture& f : list) {
            for (const char* size : {"1x1", "120x160", "320x240", "4096x4096"}) {
                // Forward, backward and at random, one after the other in one run of each.
                std::string order;
                for (const std::string& part : orders(f.frames, random)) order += part;
                {
                    std::vector<std::string> reference = {m_python, KEL_MORPH_REFERENCE, f.description, size};
                    std::vector<std::string> dump = {kMorphDump, f.stream};
                    for (const std::string& w : words(order)) {
                        reference.push_back(w);
                        dump.push_back(w);
                    }
                    reference.insert(reference.end(), extra.begin(), extra.end());
                    dump.push_back("--size");
                    dump.push_back(size);
                    const auto expected = testsupport::runTool(reference);
                    const auto got = testsupport::runTool(dump);
                    // A reference that crashed would also print something different. Checking its
                    // exit code keeps the broken-formula test from passing on that.
                    EXPECT_EQ(expected.exitCode, 0) << expected.errors;
                    if (got.output != expected.output) {
                        ++differing;
                        // Without a report the first difference answers the question.
                        if (!report) return differing;
                        ADD_FAILURE()
                            << f.stream << " at " << size << ", frames " << order << "\nmorphdump:\n"
                            << got.output << "reference:\n"
                            << expected.output;
                    } else if (report) {
                        // Every frame is delivered: the generated streams are sound.
                        EXPECT_EQ(got.exitCode, 0) << got.errors << got.output;
                    }
                }
            }
        }
        return differing;
    }

    std::string m_python;
};

// Each comparison runs two processes: sanitizer and unoptimised builds compare a sample of the
// streams; the normal build compares them all. A broken formula must show on the streams that
// use it, so that check keeps its six streams everywhere.
#if KEL_TEST_SAMPLED
constexpr int kStreams = 4;
#else
// fixtures() checks coverage from 16 streams up, so a lower number here drops that check without a
// failure.
constexpr int kStreams = 16;
#endif
constexpr int kBrokenStreams = 6;

TEST_F(MorphReference, MorphdumpPrintsWhatTheReferenceWorksOut) {
    testsupport::ScratchDir folder("morph-reference");
    const std::vector<Fixture> list = fixtures(folder, kStreams);
    EXPECT_EQ(compare(list, {}, true), 0);
}

// The changed formula is in the reference, not in morphdump: --break goes to the script through
// extra. Each code needs just one differing output, so compare() stops there instead of running
// all 24 combinations of stream and size.
TEST_F(MorphReference, TheComparisonSeesOneFormulaChanged) {
    testsupport::ScratchDir folder("morph-reference-broken");
    const std::vector<Fixture> list = fixtures(folder, kBrokenStreams);
    for (const char* code : {"2", "3", "5"}) {
        SCOPED_TRACE(code);
        EXPECT_GT(compare(list, {"--break", code}, false), 0);
    }
}

// morphdump's arguments and its answers for streams the engine refuses.
TEST(MorphDump, ArgumentsAndErrors) {
    testsupport::ScratchDir folder("morphdump");
    auto write = [&](const std::string& name, const Bytes& bytes) {
        const std::string path = (folder.path() / name).string();
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return path;
    };
    MorphStream s;
    s.keyShapes = {
        MorphKeyShape{1, {MorphAttribute::pen(0x11223300)}, MorphGeometry{{1, 2}, {{1, 2}, {3, 4}}}}};
    s.frameCount = 2;
    const std::string good = write("good.mor", test::writeMorph(s));
    // Changed only after good.mor is written, so the two files differ in nothing but the version.
    s.version = 0x0300;
    const std::string newer = write("newer.mor", test::writeMorph(s));

    // The height of 8192 is twice the 4096 units of the stream, so y 2 and 4 become 4 and 8, while
    // a width of 0 brings every x to 0. The fill and background were never set and print as
    // ffffffff.
    const auto shown = testsupport::runTool({kMorphDump, good, "1", "--size", "0x8192"});
    EXPECT_EQ(shown.exitCode, 0) << shown.errors;
    EXPECT_EQ(shown.output,
              "frame 1 background ffffffff box 0 4 0 8 shapes 1\n"
              "  shape 0 type 1 pen 11223300 fill ffffffff width 1 points 2 0,4 0,8\n");
    // The stream has frames 0 and 1. The newline at the start of the searched text shows that
    // frame 0 was printed before the error, so one bad frame does not hold back the others.
    const auto beyond = testsupport::runTool({kMorphDump, good, "0", "2"});
    EXPECT_EQ(beyond.exitCode, 1);
    EXPECT_NE(beyond.output.find("\nframe 2 error 3\n"), std::string::npos) << beyond.output;
    // The whole stream is refused, so the error stands alone without a frame number.
    const auto version = testsupport::runTool({kMorphDump, newer, "0"});
    EXPECT_EQ(version.exitCode, 1);
    EXPECT_EQ(version.output, "error 1\n");

    // Bad arguments exit with 2, streams or frames that fail with 1. The last value is 2^32, one
    // past the largest frame number; the signed ones are refused although common C parsers accept
    // a sign.
    for (const char* frame : {"", "x", "-1", "+1", "4294967296"}) {
        SCOPED_TRACE(frame);
        const auto refused = testsupport::runTool({kMorphDump, good, frame});
        EXPECT_EQ(refused.exitCode, 2);
        EXPECT_EQ(refused.errors,
                  "morphdump: frame '" + std::string(frame) + "' is not a number from 0 to 4294967295\n");
    }
    for (const char* size : {"1", "1x", "x1", "65536x1", "1x-1"}) {
        SCOPED_TRACE(size);
        const auto refused = testsupport::runTool({kMorphDump, good, "0", "--size", size});
        EXPECT_EQ(refused.exitCode, 2);
        EXPECT_EQ(refused.errors, "morphdump: size '" + std::string(size) +
                                      "' is not WIDTHxHEIGHT with sides from 0 to 65535\n");
    }
    EXPECT_EQ(testsupport::runTool({kMorphDump, good}).exitCode, 2);
}

}  // namespace
}  // namespace kel::forge
