// The animation maker under the content converter's rules, with preparations of the test's own
// standing in for the Wex and SVG engines: what content it takes at which version, frames spread
// without a question, frame durations, packets and the animation chunk, and the import's texts.

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "../MakerLayout.h"
#include "MorphWriter.h"
#include "kelforge/KelDataAnimation.h"
#include "kelforge/KelDataAnimationFrame.h"
#include "kelforge/KelResourceMakerAnimation.h"
#include "kelmodel/KelChunkAnimation.h"
#include "kelmodel/KelEventAnimPkt.h"

namespace kel::forge::converter_rules_test {
namespace {

using kel::model::KelEventAnimPkt;

using test::kAnimation;
using test::kFrame;

// Keeps the whole prefix and fills up to size bytes with 0x42. Because max() takes the larger of
// the two lengths, a size of 0 leaves the text exactly as given instead of cutting it off.
Bytes withPrefix(std::string_view prefix, std::size_t size) {
    Bytes bytes(prefix.begin(), prefix.end());
    bytes.resize(std::max(size, bytes.size()), 0x42);
    return bytes;
}

// The length 4 is given by hand: a string_view made from the bare literal would stop before the
// zero byte, which is part of the prefix.
const Bytes kWex = withPrefix(std::string_view("WEX\0", 4), 40);
// The literal is split after \x13 because a hex escape swallows the hex digits that follow it, and
// the B and e of the text are such digits. The length 20 is that one byte plus the 19 characters
// of the text.
const Bytes kProject = withPrefix(std::string_view("\x13"
                                                   "Belvaro Wex Project",
                                                   20),
                                  60);
const Bytes kWpj2 = withPrefix("WPJ2 Document.!", 30);
const Bytes kSvg = withPrefix("<svg xmlns='http://www.w3.org/2000/svg'/>", 0);

// Preparations that give the frames a Wex stream of the test would have, or fail.
struct Hooks {
    // One entry per frame, so plain Wex content has three frames. The gaps of 100 and 50 are
    // shorter than the 166 between frames that the spreading test expects.
    std::vector<std::int32_t> wexTimes{0, 100, 150};
    bool fail = false;
    int projects = 0;
    // The two Wex lambdas capture this and read the members when they are called, so a test can
    // still set fail after the maker was built. The Hooks object must stay at its address for as
    // long as the maker may call them.
    KelAnimationRules::ConverterHooks hooks() {
        KelAnimationRules::ConverterHooks h;
        h.prepareWex = [this](KelDataAnimation& a) {
            if (fail)
                throw std::runtime_error("WEX engine internal error during decoding phase (WEX_KEL_FAIL)");
            a.frameTimes = wexTimes;
            // The 500 comes back in the tests as the animation's lead and as the distance from its
            // data packet to its first frame.
            a.decodeTimeMs = 500;
            a.width = 120;
            a.height = 160;
        };
        // Puts a Wex stream into workingData and gives a single frame time, so a project has one
        // frame where plain Wex content has three.
        h.prepareWexProject = [this](KelDataAnimation& a) {
            ++projects;
            a.workingData = kWex;
            a.frameTimes = {0};
        };
        // The size is tested first, so that empty content never reaches bytes[0].
        h.isSvg = [](std::span<const std::uint8_t> bytes) { return bytes.size() > 4 && bytes[0] == '<'; };
        h.prepareSvg = [](KelDataAnimation& a) {
            a.frameTimes = {0, 100, 200};
            a.decodeTimeMs = 2000;
        };
        return h;
    }
};

struct ConverterFixture {
    explicit ConverterFixture(int major = 5, int minor = 30) {
        settings.majorVersion = major;
        settings.minorVersion = minor;
        registry.setReporter(&reporter);
    }
    // With type -1 the kTypeSet flag stays off and the maker has to go by the bytes alone. With a
    // type the data names something already in the pool: an id with kAnimation asks for that
    // animation's frames, an id and a number with kFrame for a single frame.
    KelPlacementRecord request(const Bytes& data, int type = -1) const {
        KelPlacementRecord record;
        record.flags = KelPlacementRecord::kDataSet;
        if (type >= 0) {
            record.flags |= KelPlacementRecord::kTypeSet;
            record.type = type;
        }
        record.data = data;
        return record;
    }
    // An empty result is how the tests see that nothing was inserted.
    std::vector<std::uint32_t> insert(const KelPlacementRecord& record) {
        std::vector<std::uint32_t> ids;
        maker.insertResource(pool, record, settings, ids);
        return ids;
    }
    // The cast goes to a reference, so an entry holding another kind of data ends the test with
    // std::bad_cast instead of handing on a null pointer.
    KelDataAnimation& data(std::uint32_t id) { return dynamic_cast<KelDataAnimation&>(*pool.at(id)->data); }

    // The order of the members matters: the maker's initializer uses registry and hooks, so both
    // have to be declared, and thereby built, before it.
    Hooks hooks;
    KelWorkspaceSettings settings;
    test::ScriptedReporter reporter;
    KelMakerRegistry registry;
    KelResourceMakerAnimation maker{registry, KelAnimationRules::converter(hooks.hooks())};
    KelResourcePool pool;
};

TEST(ConverterRules, FrameIntervalByKindAndVersion) {
    struct Case {
        int major, minor;
        std::uint32_t none, wex, morph, svg;
    };
    // The intervals belong to single versions and do not simply carry on upwards: Wex has 166 at
    // 5.20 and 5.30 but is back at 250 at 6.0, and SVG leaves 250 at 5.30 alone, for 100.
    for (const Case c :
         {Case{4, 0, 250, 250, 250, 250}, Case{4, 1, 250, 250, 250, 250}, Case{5, 20, 250, 166, 166, 250},
          Case{5, 30, 250, 166, 166, 100}, Case{6, 0, 250, 250, 250, 250}}) {
        SCOPED_TRACE(std::to_string(c.major) + "." + std::to_string(c.minor));
        // The last argument runs from 0 to 3 in the order of the columns none, wex, morph and svg.
        EXPECT_EQ(KelAnimationRules::frameInterval(c.major, c.minor, 0), c.none);
        EXPECT_EQ(KelAnimationRules::frameInterval(c.major, c.minor, 1), c.wex);
        EXPECT_EQ(KelAnimationRules::frameInterval(c.major, c.minor, 2), c.morph);
        EXPECT_EQ(KelAnimationRules::frameInterval(c.major, c.minor, 3), c.svg);
    }
}

TEST(ConverterRules, ContentKindsByVersion) {
    struct Case {
        const char* what;
        Bytes bytes;
        bool at520, at530;
        std::int32_t kind;
        std::size_t frames;
    };
    // Frames follow from the hooks: three times for Wex and SVG, one for a project, and none for
    // morph, for which the fixture sets no preparation. The last case lacks the zero byte that
    // completes the Wex prefix and is refused at both versions, so its kind and frame count are
    // not looked at.
    const std::vector<Case> cases = {
        {"Wex", kWex, true, true, KelDataAnimation::kKindWex, 3},
        {"Wex project", kProject, true, true, KelDataAnimation::kKindWex, 1},
        {"morph: kept, not drawn", test::writeMorph(test::walkingSquare(3)), true, true,
         KelDataAnimation::kKindMorph, 0},
        {"WPJ2 document", kWpj2, true, true, KelDataAnimation::kKindNone, 0},
        {"SVG from 5.30", kSvg, false, true, KelDataAnimation::kKindSvg, 3},
        {"3 bytes of WEX", Bytes{'W', 'E', 'X'}, false, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ConverterFixture old(5, 20);
        EXPECT_EQ(old.maker.accepts(old.request(c.bytes), old.settings), c.at520);
        ConverterFixture f;
        EXPECT_EQ(f.maker.accepts(f.request(c.bytes), f.settings), c.at530);
        if (!c.at530) continue;
        const auto ids = f.insert(f.request(c.bytes));
        ASSERT_EQ(ids.size(), 1u);
        EXPECT_EQ(f.data(ids[0]).kind, c.kind);
        // Holds for the project too, although its hook puts other bytes into workingData: the
        // content as it was handed in is kept beside them.
        EXPECT_EQ(f.data(ids[0]).storedData, c.bytes);
        EXPECT_TRUE(f.data(ids[0]).frameImages.empty());
        // Asking for the frames by the animation's id returns one id per frame, which makes the
        // size of the result the frame count.
        EXPECT_EQ(f.insert(f.request(test::word(ids[0]), kAnimation)).size(), c.frames);
    }
    // A new fixture starts with its project count at 0, so the 1 below comes from this single
    // insert.
    ConverterFixture f;
    f.insert(f.request(kProject));
    EXPECT_EQ(f.hooks.projects, 1);
}

TEST(ConverterRules, FramesSpreadWithoutAQuestionAndFailedContentInsertsNothing) {
    ConverterFixture f(5, 0);
    const std::uint32_t id = f.insert(f.request(kWex)).at(0);
    // The lead is the decodeTimeMs of 500 that the hook set.
    EXPECT_EQ(f.pool.at(id)->lead, 500u);
    const auto frames = f.insert(f.request(test::word(id), kAnimation));
    std::vector<std::uint32_t> starts;
    for (const std::uint32_t frame : frames) starts.push_back(f.pool.at(frame)->start);
    // The stream's own times 0, 100 and 150 lie closer together than 166, so the frames are moved
    // apart to 0, 166 and 332. Each frame's length below equals the same step.
    EXPECT_EQ(starts, (std::vector<std::uint32_t>{0, 166, 332}));
    // The reporter would have recorded a question here; the converter's rules spread the frames
    // without one.
    EXPECT_TRUE(f.reporter.asked.empty());
    for (const std::uint32_t frame : frames) EXPECT_EQ(f.pool.at(frame)->length, 166u);

    // A single Wex frame is centred whatever the animation's frames were.
    Bytes one = test::word(id);
    // The request for a single frame is two words in a row, first the animation's id and then the
    // frame number.
    const Bytes number = test::word(2);
    one.insert(one.end(), number.begin(), number.end());
    const auto single = f.insert(f.request(one, kFrame));
    ASSERT_EQ(single.size(), 1u);
    const auto& frame = dynamic_cast<const KelDataAnimationFrame&>(*f.pool.at(single[0])->data);
    EXPECT_EQ(std::make_tuple(frame.hAlign, frame.vAlign, frame.hOffset, frame.vOffset),
              std::make_tuple(2, 2, 0, 0));

    // From here on the hook throws. The exception must not leave insertResource, and the pool must
    // keep its size, so a failed preparation may not leave a half-made entry behind.
    f.hooks.fail = true;
    const std::size_t before = f.pool.size();
    EXPECT_TRUE(f.insert(f.request(kWex)).empty());
    EXPECT_EQ(f.pool.size(), before);
}

TEST(ConverterRules, WexFramesSendOneDataPacketAndSvgFramesAChunk) {
    ConverterFixture f;
    const std::uint32_t wex = f.insert(f.request(kWex)).at(0);
    const std::uint32_t svg = f.insert(f.request(kSvg)).at(0);
    std::vector<std::uint32_t> frames = f.insert(f.request(test::word(wex), kAnimation));
    const auto svgFrames = f.insert(f.request(test::word(svg), kAnimation));
    // The Wex frames go in first, which decides the order at equal start times: both animations
    // have a frame at 1000, and the stable sort below keeps the Wex one in front.
    frames.insert(frames.end(), svgFrames.begin(), svgFrames.end());
    std::vector<const KelResourceInfo*> row;
    for (const std::uint32_t id : frames) {
        KelResourceInfo& entry = *f.pool.at(id);
        // Moves the frames away from 0 to make room for the lead: the first Wex frame at 1000 less
        // 500 puts the data packet at 500.
        entry.start += 1000;
        row.push_back(&entry);
    }
    // The Wex animation's frames on both sides of the SVG's: its data is sent once.
    std::ranges::stable_sort(row, {}, [](const KelResourceInfo* e) { return e->start; });
    kel::model::KelFile file;
    f.maker.makeEvents(row, f.settings, file);
    std::vector<std::tuple<std::uint32_t, int, int, Bytes>> packets;
    for (const auto& event : file.tracks.at(0)) {
        const auto& p = dynamic_cast<const KelEventAnimPkt&>(*event);
        Bytes data;
        p.getImageData(data);
        packets.emplace_back(p.getTime(), p.getPacketType(), p.getFormat(), data);
    }
    // Each entry is time, packet type, format and data. Wex frames carry two bytes that count 0,
    // 1, 2, while SVG frames carry five bytes ending in the frame's own time of 0, 100 or 200,
    // without the shift of 1000. No packet holds the SVG text.
    const std::vector<std::tuple<std::uint32_t, int, int, Bytes>> expected = {
        {500, 1, 1, kWex},
        {1000, 2, 1, {0, 0}},
        {1000, 4, 4, {0, 0, 0, 0, 0}},
        {1100, 4, 4, {0, 0, 0, 0, 100}},
        {1166, 2, 1, {0, 1}},
        {1200, 4, 4, {0, 0, 0, 0, 200}},
        {1332, 2, 1, {0, 2}},
    };
    EXPECT_EQ(packets, expected);
    // Three SVG frames share one chunk, and the Wex animation adds none because its data went out
    // as a packet.
    ASSERT_EQ(file.chunks.size(), 1u);
    const auto& chunk = dynamic_cast<const kel::model::KelChunkAnimation&>(*file.chunks[0]);
    EXPECT_EQ(chunk.getAnimationId(), 0);
    EXPECT_EQ(chunk.getAnimationType(), 2);
    Bytes data;
    chunk.getAnimationData(data);
    EXPECT_EQ(data, kSvg);
}

// Builds a packet as an import would meet it: the event is written to bytes, the byte holding
// operation and id is replaced, and a second event is read from the result. The operation less one
// fills the top two bits and the id the lower six, so operation 2 with id 3 gives 0x43 and
// operation 3 with id 4 gives 0x84. An id of 64 or more would run into the operation's bits.
std::unique_ptr<kel::model::KelEvent> packet(int packetType, const Bytes& data, int id = 0, int operation = 2,
                                             int format = 1) {
    KelEventAnimPkt event(5);
    event.setPacketType(packetType);
    event.setFormat(format);
    event.setImageData(data);
    Bytes bytes;
    event.getData(bytes);
    bytes[5 + 4] = static_cast<std::uint8_t>((operation - 1) << 6 | id);
    auto rebuilt = std::make_unique<KelEventAnimPkt>(kel::model::KelByteSpan(bytes), 5);
    // The time is set on the event that is handed out. Every packet gets the same 100, so in a
    // track their order is the order of the list.
    rebuilt->setTime(100);
    return rebuilt;
}

TEST(ConverterRules, ImportTexts) {
    const Bytes frame0{0, 0};
    struct Case {
        const char* what;
        std::vector<std::unique_ptr<kel::model::KelEvent>> events;
        std::uint32_t error;
        std::string text;
    };
    std::vector<Case> cases;
    // The events are move-only, so they cannot go through an initializer list; the fold expression
    // moves them one by one into the case, which then owns them.
    const auto add = [&](const char* what, std::uint32_t error, std::string text, auto... events) {
        Case c{what, {}, error, std::move(text)};
        (c.events.push_back(std::move(events)), ...);
        cases.push_back(std::move(c));
    };
    add("an id stored twice", msg::kConverterRecycle, "Resource Maker Animation Recycle Error",
        packet(1, kWex, 3), packet(2, frame0, 3), packet(1, kWex, 3));
    // Operation 3 refers to data stored earlier under the id. Nothing was stored under 4, and that
    // raises the same error as storing an id twice.
    add("reused before stored", msg::kConverterRecycle, "Resource Maker Animation Recycle Error",
        packet(1, {}, 4, 3));
    add("a 3-byte frame", msg::kConverterFrameSize, "Animation Frame Size Error", packet(1, kWex),
        packet(2, Bytes{0, 0, 0}));
    add("a frame first", msg::kConverterFrameError, "Animation Frame Error", packet(2, frame0));
    // The bytes are valid Wex content in both format cases, so the refusal comes from the format
    // number.
    add("format 3", msg::kAnimationBadFormat, "Kel file animation packet: invalid image format",
        packet(1, kWex, 0, 2, 3));
    add("format 4", msg::kAnimationBadFormat, "Kel file animation packet: invalid image format",
        packet(1, kWex, 0, 2, 4));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ConverterFixture f;
        KelEventsByTrack events(1);
        // The track borrows raw pointers; the events stay owned by cases, which outlives the call.
        for (const auto& event : c.events) events[0].push_back(event.get());
        try {
            f.maker.makeResources(f.pool, events, 0, f.settings, {});
            // Reached when the import raised nothing. An exception of another type is not caught
            // below and fails the test as well.
            ADD_FAILURE() << "taken";
        } catch (const KelModelError& error) {
            EXPECT_EQ(error.messageId(), c.error);
            EXPECT_EQ(error.what(), c.text);
        }
    }
    // Formats 1 and 2 are Wex and morph.
    ConverterFixture f;
    std::vector<std::unique_ptr<kel::model::KelEvent>> good;
    good.push_back(packet(1, kWex, 1));
    good.push_back(packet(2, frame0, 1));
    good.push_back(packet(1, test::writeMorph(test::walkingSquare(2)), 2, 2, 2));
    // This frame packet keeps the default format 1 although the data under id 2 came with format
    // 2; the animation is still expected to be morph.
    good.push_back(packet(2, frame0, 2));
    KelEventsByTrack events(1);
    for (const auto& event : good) events[0].push_back(event.get());
    f.maker.makeResources(f.pool, events, 0, f.settings, {});
    std::vector<std::int32_t> kinds;
    // The pool holds the imported frames as well, so entries of other types are passed over. The
    // expected order relies on the pool listing the Wex animation first.
    for (const auto& [id, entry] : f.pool)
        if (entry->type == kAnimation) kinds.push_back(f.data(id).kind);
    EXPECT_EQ(kinds, (std::vector<std::int32_t>{KelDataAnimation::kKindWex, KelDataAnimation::kKindMorph}));
}

}  // namespace
}  // namespace kel::forge::converter_rules_test
