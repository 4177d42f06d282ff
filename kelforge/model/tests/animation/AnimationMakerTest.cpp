// The animation maker: morph streams become animations, typed requests make the frames of an
// animation (spread out after asking) or one frame of it, placed frames become data and frame-ID
// packets, imported packets become the animation and its placed frames again; and the round
// trips through a workspace and a Kel file.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../MakerLayout.h"
#include "MorphWriter.h"
#include "kelforge/KelDataAnimation.h"
#include "kelforge/KelDataAnimationFrame.h"
#include "kelforge/KelDataText.h"
#include "kelforge/KelResourceMakerAnimation.h"
#include "kelmodel/KelEventAnimPkt.h"

namespace kel::forge::animation_maker_test {
namespace {

using kel::model::KelEventAnimPkt;
using test::ScriptedReporter;

using test::kAnimation;
using test::kFrame;

// The pixels come from the shared walking-square writer; tests vary only the frame count and the
// gap between frames in milliseconds, because those two decide the frame times and whether the
// frames have to be spread out.
Bytes stream(unsigned frames, std::uint16_t interval = 100) {
    return test::writeMorph(test::walkingSquare(frames, interval));
}

// The maker on its own, over a pool and settings of the test's version.
struct MakerFixture {
    // The reporter is hooked to the registry, which the maker holds, so a question or log line
    // raised by the maker lands in `reporter`, where a test sets the answer beforehand and reads
    // what was asked afterwards.
    explicit MakerFixture(int major = 5, int minor = 30) {
        settings.majorVersion = major;
        settings.minorVersion = minor;
        registry.setReporter(&reporter);
    }

    // A negative type leaves kTypeSet off, so the maker has to recognise the data from its bytes.
    // With a type given, the same field carries ids and numbers instead of a stream, as framesOf
    // does.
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
    // A KelModelError passes straight through, and the ids collected so far are lost with it.
    // Tests that check the ids after a failure call insertResource themselves with their own
    // vector.
    std::vector<std::uint32_t> insert(const KelPlacementRecord& record) {
        std::vector<std::uint32_t> ids;
        maker.insertResource(pool, record, settings, ids);
        return ids;
    }
    // The count check does not stop the test, so 0 stands in as the id when nothing was inserted.
    std::uint32_t animation(const Bytes& data) {
        const auto ids = insert(request(data));
        EXPECT_EQ(ids.size(), 1u);
        return ids.empty() ? 0 : ids.front();
    }
    // With type kAnimation the data is the pool id of an existing animation, and the answer is one
    // new entry per frame, or none if the question about spreading is answered No.
    std::vector<std::uint32_t> framesOf(std::uint32_t animationId) {
        return insert(request(test::word(animationId), kAnimation));
    }
    // The cast to a reference throws std::bad_cast if the entry holds another kind of data, so a
    // wrong id shows up as a failed test rather than a null pointer.
    KelDataAnimation& data(std::uint32_t id) { return dynamic_cast<KelDataAnimation&>(*pool.at(id)->data); }
    std::vector<std::uint32_t> starts(const std::vector<std::uint32_t>& ids) const {
        std::vector<std::uint32_t> out;
        for (const std::uint32_t id : ids) out.push_back(pool.at(id)->start);
        return out;
    }

    KelWorkspaceSettings settings;
    ScriptedReporter reporter;
    // Has to stay above `maker`: members are constructed in the order they are declared, and the
    // maker is given this registry when it is constructed.
    KelMakerRegistry registry;
    KelResourceMakerAnimation maker{registry, KelAnimationRules::authoring()};
    KelResourcePool pool;
};

// Turns a thrown model error into its message id so that it can be compared in one line. 0 means
// the action finished without a KelModelError; an exception of another type is not caught and
// fails the test.
std::uint32_t messageIdOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const KelModelError& error) {
        return error.messageId();
    }
    return 0;
}

TEST(AnimationMaker, AcceptsMorphStreamsAndTypedRequestsFromEveryVersionBut200) {
    struct Case {
        int major, minor;
        bool accepted;
    };
    for (const Case c :
         {Case{2, 0, false}, Case{2, 1, true}, Case{3, 0, true}, Case{4, 0, true}, Case{5, 30, true}}) {
        MakerFixture f(c.major, c.minor);
        SCOPED_TRACE(std::to_string(c.major) + "." + std::to_string(c.minor));
        EXPECT_EQ(f.maker.accepts(f.request(stream(2)), f.settings), c.accepted);
        EXPECT_EQ(f.maker.accepts(f.request(test::word(1), kAnimation), f.settings), c.accepted);
        EXPECT_EQ(f.maker.accepts(f.request(Bytes(8, 0), kFrame), f.settings), c.accepted);
    }
    MakerFixture f;
    // The tag alone is not enough: seven bytes that start with it are too short. The next request
    // has eight bytes but the tag in capitals, which shows that the comparison heeds case.
    EXPECT_FALSE(f.maker.accepts(f.request(Bytes{'m', 'o', 'r', 'p', 0, 0, 0}), f.settings)) << "7 bytes";
    EXPECT_FALSE(f.maker.accepts(f.request(Bytes{'M', 'O', 'R', 'P', 0, 0, 0, 0}), f.settings));
    EXPECT_FALSE(f.maker.accepts(f.request(Bytes(8, 0), 1), f.settings)) << "typed as a picture";
    KelPlacementRecord noData = f.request(stream(2));
    // The bytes stay in the record and only the flag goes, so this shows that the flag decides
    // whether there is data, not the length of the vector.
    noData.flags &= ~KelPlacementRecord::kDataSet;
    EXPECT_FALSE(f.maker.accepts(noData, f.settings));
}

// Inserting a stream makes a single unplaced entry of length 0; its frames become entries only
// when they are asked for. The drawn pictures and times already sit in the animation's data, which
// the later frame requests need.
TEST(AnimationMaker, AMorphStreamBecomesAnAnimationWithItsFramesDrawn) {
    MakerFixture f(4, 1);
    const Bytes bytes = stream(6, 120);
    const std::uint32_t id = f.animation(bytes);
    const KelResourceInfo& entry = *f.pool.at(id);
    EXPECT_EQ(entry.type, kAnimation);
    EXPECT_EQ(entry.channel, 0);
    EXPECT_EQ(entry.length, 0u);
    EXPECT_EQ(entry.name, "Animation #1");
    EXPECT_FALSE(entry.placed);
    const KelDataAnimation& a = f.data(id);
    EXPECT_EQ(a.kind, 1);
    EXPECT_EQ(a.storedData, bytes);
    EXPECT_EQ(a.workingData, bytes);
    EXPECT_EQ(a.frameImages.size(), 6u);
    // Frame i starts at i times the interval, so the last of six frames at 120 ms is at 5 * 120 =
    // 600.
    EXPECT_EQ(a.frameTimes, (std::vector<std::int32_t>{0, 120, 240, 360, 480, 600}));
    EXPECT_EQ(std::make_pair(a.majorVersion, a.minorVersion), std::make_pair(4, 1));

    // A name in the request replaces the generated one and uses up no number: the unnamed
    // animation inserted after this one is #2, although it is the third in the pool.
    KelPlacementRecord named = f.request(bytes);
    named.flags |= KelPlacementRecord::kNameSet;
    named.name = "walk.mor";
    EXPECT_EQ(f.pool.at(f.insert(named).front())->name, "walk.mor");
    EXPECT_EQ(f.pool.at(f.animation(bytes))->name, "Animation #2");

    // A stream that cannot be drawn inserts nothing.
    Bytes cut = bytes;
    // Twenty bytes keep the tag but not the whole stream, so the failure comes while reading or
    // drawing it. The pool must be as large afterwards as before, with no half-made entry left in
    // it.
    cut.resize(20);
    const std::size_t before = f.pool.size();
    EXPECT_NE(messageIdOf([&] { f.animation(cut); }), 0u);
    EXPECT_EQ(f.pool.size(), before);
}

// A frame lasts 166 ms in version 5 and 250 ms in version 4. If the stream's frames are closer
// together than that, the maker asks, and Yes moves frame i to i times the length, so the tenth is
// at 9 * 166 = 1494. A gap of 200 ms in version 5, or of exactly 250 ms in version 4, is wide
// enough and the stream's own times are kept.
TEST(AnimationMaker, PlacingAnAnimationMakesItsFramesSpreadOutAfterAsking) {
    struct Case {
        const char* what;
        int major;
        std::uint16_t interval;
        // The two cases that ask nothing are scripted with No, so they would insert no frames if
        // the maker put the question after all.
        bool answer;
        std::vector<std::uint32_t> starts;  // empty: nothing inserted
        bool asked;
    };
    const std::vector<Case> cases = {
        {"5.x, 100 ms apart, Yes", 5, 100, true, {0, 166, 332, 498, 664, 830, 996, 1162, 1328, 1494}, true},
        {"5.x, 100 ms apart, No", 5, 100, false, {}, true},
        {"4.x, 100 ms apart", 4, 100, true, {0, 250, 500, 750, 1000, 1250, 1500, 1750, 2000, 2250}, true},
        {"5.x, 200 ms apart", 5, 200, false, {0, 200, 400, 600, 800, 1000, 1200, 1400, 1600, 1800}, false},
        {"4.x, 250 ms apart", 4, 250, false, {0, 250, 500, 750, 1000, 1250, 1500, 1750, 2000, 2250}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MakerFixture f(c.major, 0);
        f.reporter.answer = c.answer;
        const std::uint32_t id = f.animation(stream(10, c.interval));
        const auto frames = f.framesOf(id);
        EXPECT_EQ(f.reporter.asked, c.asked ? std::vector<std::uint32_t>{msg::kFramesSpreadQuestion}
                                            : std::vector<std::uint32_t>{});
        EXPECT_EQ(f.starts(frames), c.starts);
        // The 1 is the animation itself, which stays in the pool even when the answer is No and no
        // frame is made.
        EXPECT_EQ(f.pool.size(), 1 + c.starts.size());
        // The link runs both ways: the animation lists its frames, and each frame's data points
        // back to it as parent, beside the linkedId in the pool entry.
        EXPECT_EQ(f.data(id).frames().size(), c.starts.size());
        for (std::size_t i = 0; i < frames.size(); ++i) {
            const KelResourceInfo& frame = *f.pool.at(frames[i]);
            EXPECT_EQ(frame.type, kFrame);
            EXPECT_EQ(frame.length, c.major == 5 ? 166u : 250u);
            EXPECT_EQ(frame.linkedId, id);
            EXPECT_FALSE(frame.placed);
            // Names made for a whole animation count from 1, while the stored number counts from
            // 0.
            EXPECT_EQ(frame.name, "Animation #1 Frame #" + std::to_string(i + 1));
            const auto& data = dynamic_cast<const KelDataAnimationFrame&>(*frame.data);
            EXPECT_EQ(data.number, static_cast<std::int32_t>(i));
            EXPECT_EQ(data.parent(), &f.data(id));
        }
    }
}

// The bad requests fail in three ways: the id is not in the pool, the entry is not an animation,
// or the frame number is out of range. Each must throw its own message id and leave both the id
// list and the pool untouched.
TEST(AnimationMaker, TypedRequestsNameAnAnimationEntryAndAFrameOfIt) {
    MakerFixture f(5, 0);
    const std::uint32_t id = f.animation(stream(4));
    auto text = std::make_unique<KelResourceInfo>();
    text->id = 50;
    text->type = 3;
    text->data = std::make_unique<KelDataText>();
    f.pool.emplace(50, std::move(text));
    // An entry of type 7 whose data is not an animation.
    auto fake = std::make_unique<KelResourceInfo>();
    // The type says animation but the data object is a text, so looking at the type alone would
    // let this entry through; the maker has to check the data's class as well.
    fake->id = 51;
    fake->type = kAnimation;
    fake->data = std::make_unique<KelDataText>();
    f.pool.emplace(51, std::move(fake));
    // Builds the data of a single-frame request: the animation's pool id followed by the frame
    // number counted from 0. With four frames, 0 to 3 are valid, 4 is just past the end, and
    // 0xFFFFFFFF stands for -1.
    const auto frameRequest = [](std::uint32_t animation, std::uint32_t number) {
        Bytes data = test::word(animation);
        const Bytes n = test::word(number);
        data.insert(data.end(), n.begin(), n.end());
        return data;
    };
    struct Case {
        const char* what;
        int type;
        Bytes data;
        std::uint32_t error;
    };
    const std::vector<Case> cases = {
        {"frames of no entry", kAnimation, test::word(99), msg::kNoPoolEntry},
        {"frames of a text", kAnimation, test::word(50), msg::kNotAnAnimation},
        {"frames of a type-7 text", kAnimation, test::word(51), msg::kNotAnAnimation},
        {"frames without an id", kAnimation, Bytes{1, 0}, msg::kNoContent},
        {"a frame of no entry", kFrame, frameRequest(99, 0), msg::kNoPoolEntry},
        {"a frame of a text", kFrame, frameRequest(50, 0), msg::kNotAnAnimation},
        {"frame 4 of 4", kFrame, frameRequest(id, 4), msg::kFrameOutsideAnimation},
        {"frame -1", kFrame, frameRequest(id, 0xFFFFFFFF), msg::kFrameOutsideAnimation},
        {"a frame without its number", kFrame, test::word(id), msg::kNoContent},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::uint32_t> ids;
        EXPECT_EQ(
            messageIdOf([&] { f.maker.insertResource(f.pool, f.request(c.data, c.type), f.settings, ids); }),
            c.error);
        EXPECT_TRUE(ids.empty());
        // The three are the real animation and the two entries put in by hand above.
        EXPECT_EQ(f.pool.size(), 3u);
    }
    const auto frame = f.insert(f.request(frameRequest(id, 3), kFrame));
    ASSERT_EQ(frame.size(), 1u);
    const KelResourceInfo& entry = *f.pool.at(frame.front());
    // A single frame starts at 0 rather than at its time in the stream, which would be 3 * 100 =
    // 300. Its name also uses the number counted from 0, unlike the names made for a whole
    // animation.
    EXPECT_EQ(entry.start, 0u);
    EXPECT_EQ(entry.length, 166u);
    EXPECT_EQ(entry.linkedId, id);
    EXPECT_EQ(entry.name, "Animation #1 Frame #3") << "the number itself";
    EXPECT_EQ(dynamic_cast<const KelDataAnimationFrame&>(*entry.data).number, 3);
    // An animation of another kind makes no frame.
    f.data(id).kind = 0;
    EXPECT_TRUE(f.insert(f.request(frameRequest(id, 3), kFrame)).empty());
}

// A frame entry of an animation, placed at start.
std::unique_ptr<KelResourceInfo> placedFrame(KelDataAnimation& animation, std::uint32_t id,
                                             std::int32_t number, std::uint32_t start) {
    auto entry = std::make_unique<KelResourceInfo>();
    entry->id = id;
    entry->type = kFrame;
    entry->start = start;
    entry->placed = true;
    // The frame keeps a pointer to the animation it does not own, so the animation has to outlive
    // the entry.
    auto frame = std::make_unique<KelDataAnimationFrame>(&animation);
    frame->number = number;
    // The lead is copied at this moment, so decodeTimeMs has to be set on the animation before its
    // frames are built.
    entry->lead = static_cast<std::uint32_t>(animation.decodeTimeMs);
    entry->data = std::move(frame);
    return entry;
}

struct Packet {
    std::uint32_t time;
    int packetType;
    Bytes data;
    // The comparison covers the data bytes too, so the expected list below checks content as well
    // as times and types.
    bool operator==(const Packet&) const = default;
};

// Lets a failed comparison print a short line for each packet instead of a dump of the stream. Two
// packets that differ only in their bytes therefore print alike.
std::ostream& operator<<(std::ostream& out, const Packet& p) {
    return out << "{" << p.time << ", type " << p.packetType << ", " << p.data.size() << " bytes}";
}

// A run is a stretch of neighbouring frames, in time order, that belong to the same animation. The
// data packet goes out once at the start of a run, and again when the animation returns after
// another one, because the frame-ID packets carry just a number and no animation.
TEST(AnimationMaker, PlacedFramesSendOneDataPacketPerRunOfAnAnimation) {
    MakerFixture f(5, 30);
    const Bytes bytesA = stream(3), bytesB = stream(2, 50);
    auto a = std::make_unique<KelDataAnimation>();
    a->kind = 1;
    a->storedData = bytesA;
    a->constructAnimationBitmaps(true);
    auto b = std::make_unique<KelDataAnimation>();
    b->kind = 1;
    b->storedData = bytesB;
    b->constructAnimationBitmaps(true);
    // A lead time longer than the first frame's start sends the data at 0.
    b->decodeTimeMs = 700;
    // Declared after a and b, so at the end of the test the frames are destroyed first, while the
    // animations they point to still exist.
    std::vector<std::unique_ptr<KelResourceInfo>> entries;
    entries.push_back(placedFrame(*a, 1, 0, 1000));
    entries.push_back(placedFrame(*a, 2, 1, 1200));
    entries.push_back(placedFrame(*b, 3, 1, 1400));
    entries.push_back(placedFrame(*a, 4, 2, 1600));
    entries.push_back(placedFrame(*b, 5, 0, 1800));
    entries[3]->data->setParent(a.get());
    auto& aligned = dynamic_cast<KelDataAnimationFrame&>(*entries[0]->data);
    aligned.hAlign = 4;
    aligned.hOffset = 40;
    aligned.vAlign = 3;
    std::vector<const KelResourceInfo*> row;
    for (const auto& e : entries) row.push_back(e.get());
    // b's first frame at 400: its data goes at 0.
    entries[2]->start = 400;
    // The row was filled before the start of b's frame changed, so it is out of order here. The
    // runs are found by walking the row from front to back, and unsorted frames would give
    // different runs.
    std::ranges::sort(row, {}, &KelResourceInfo::start);

    kel::model::KelFile file;
    f.maker.makeEvents(row, f.settings, file);
    ASSERT_EQ(file.tracks.size(), 1u);
    std::vector<Packet> packets;
    for (const auto& event : file.tracks[0]) {
        const auto& packet = dynamic_cast<const KelEventAnimPkt&>(*event);
        EXPECT_EQ(packet.getFormat(), 1);
        EXPECT_FALSE(packet.getHeadFlag());
        Bytes data;
        packet.getImageData(data);
        packets.push_back({packet.getTime(), packet.getPacketType(), data});
    }
    // By start the frames are b at 400, a at 1000, 1200 and 1600, and b at 1800, which makes three
    // runs. The data of b goes out 700 ms ahead: 400 - 700 is held at 0, and 1800 - 700 gives
    // 1100. That last data packet follows the one at 1600 in the list, so the events of the track
    // are not sorted by time.
    const std::vector<Packet> expected = {
        {0, 1, bytesB},    {400, 2, {0, 1}},  {1000, 1, bytesA}, {1000, 2, {0, 0}},
        {1200, 2, {0, 1}}, {1600, 2, {0, 2}}, {1100, 1, bytesB}, {1800, 2, {0, 0}},
    };
    EXPECT_EQ(packets, expected);
    // Index 2 is the data packet of a's run. It carries the alignment and offset set on the run's
    // first frame.
    const auto& first = dynamic_cast<const KelEventAnimPkt&>(*file.tracks[0][2]);
    EXPECT_EQ(std::make_tuple(first.getHorizAlign(), first.getHorizPosition(), first.getVertAlign()),
              std::make_tuple(4, 40, 3));

    // Nothing at 2.00.
    MakerFixture old(2, 0);
    kel::model::KelFile none;
    old.maker.makeEvents(row, old.settings, none);
    EXPECT_TRUE(none.tracks.empty() || none.tracks[0].empty());
}

// An animation packet as a file holds it: operation 1-3 and animation id 0-63 in the head.
std::unique_ptr<kel::model::KelEvent> animationPacket(int packetType, std::uint32_t time, const Bytes& data,
                                                      int animationId = 0, int operation = 2, int format = 1,
                                                      unsigned major = 5) {
    KelEventAnimPkt event(major);
    event.setPacketType(packetType);
    event.setFormat(format);
    event.setImageData(data);
    if (major >= 5) {
        event.setHorizAlign(4);
        event.setHorizPosition(30);
        event.setVertAlign(1);
    }
    // The packet is written out, patched in its head and parsed again, so the importer gets an
    // event built from bytes. The time is not part of those bytes and is set on the rebuilt event.
    Bytes bytes;
    event.getData(bytes);
    // The payload follows the event's 5-byte head.
    bytes[5 + 4] = static_cast<std::uint8_t>((operation - 1) << 6 | animationId);
    auto rebuilt = std::make_unique<KelEventAnimPkt>(kel::model::KelByteSpan(bytes), major);
    rebuilt->setTime(time);
    return rebuilt;
}

// Two bytes, high byte first, so frame 3 is {0, 3}: the same form that makeEvents writes.
Bytes frameId(std::uint16_t number) {
    return {static_cast<std::uint8_t>(number >> 8), static_cast<std::uint8_t>(number)};
}

struct ImportFixture : MakerFixture {
    using MakerFixture::MakerFixture;
    // The fixture owns the events, and run hands the importer plain pointers to them, so they stay
    // alive after the import as well.
    void add(std::unique_ptr<kel::model::KelEvent> event) { events.push_back(std::move(event)); }
    void run() {
        KelEventsByTrack byTrack(1);
        for (const auto& event : events) byTrack[0].push_back(event.get());
        maker.makeResources(pool, byTrack, 10000, settings, {});
    }
    // The tests pick results by index, so they depend on the pool being walked in the order in
    // which the entries were made.
    std::vector<const KelResourceInfo*> entriesOf(int type) const {
        std::vector<const KelResourceInfo*> out;
        for (const auto& [id, entry] : pool)
            if (entry->type == type) out.push_back(entry.get());
        return out;
    }
    std::vector<std::unique_ptr<kel::model::KelEvent>> events;
};

// A data packet opens an animation, and the frame-ID packets after it belong to that one until the
// next data packet. Operation 3 sends no bytes but finds the stream last stored under id 5, even
// though id 6 came in between, and makes a second animation entry from it rather than reusing the
// first.
TEST(AnimationMaker, ImportedPacketsBecomeTheAnimationAndItsPlacedFrames) {
    ImportFixture f(5, 30);
    const Bytes walk = stream(4), other = stream(3, 60);
    f.add(animationPacket(1, 0, walk, 5));
    f.add(animationPacket(2, 300, frameId(0), 5));
    f.add(animationPacket(2, 600, frameId(3), 5));
    // A frameless animation is dropped with a log line.
    f.add(animationPacket(1, 700, other, 6));
    // Operation 3 draws the bytes stored under its id again.
    f.add(animationPacket(1, 800, {}, 5, 3));
    f.add(animationPacket(2, 900, frameId(1), 5));
    // Type-3 packets are not looked at.
    f.add(animationPacket(3, 950, {1, 2, 3}, 5));
    f.run();
    EXPECT_EQ(f.reporter.logs, std::vector<std::string>{modelText(msg::kAnimationWithoutFrames)});
    const auto animations = f.entriesOf(kAnimation);
    ASSERT_EQ(animations.size(), 2u);
    for (const KelResourceInfo* a : animations) {
        EXPECT_FALSE(a->placed);
        EXPECT_EQ(dynamic_cast<const KelDataAnimation&>(*a->data).storedData, walk);
        EXPECT_EQ(dynamic_cast<const KelDataAnimation&>(*a->data).frameImages.size(), 4u);
    }
    EXPECT_EQ(animations[0]->name, "Animation #1");
    EXPECT_EQ(animations[1]->name, "Animation #3") << "the frameless one took #2";
    const auto frames = f.entriesOf(kFrame);
    ASSERT_EQ(frames.size(), 3u);
    // Imported names count from 1 while the number counts from 0, so number 3 is "frame 4". The
    // wording differs from frames made by a request, which have "Frame #".
    const std::vector<std::tuple<std::uint32_t, std::uint32_t, std::string, std::int32_t>> expected = {
        {300, animations[0]->id, "Animation #1 frame 1", 0},
        {600, animations[0]->id, "Animation #1 frame 4", 3},
        {900, animations[1]->id, "Animation #3 frame 2", 1},
    };
    for (std::size_t i = 0; i < 3; ++i) {
        const auto& frame = dynamic_cast<const KelDataAnimationFrame&>(*frames[i]->data);
        EXPECT_EQ(std::make_tuple(frames[i]->start, frames[i]->linkedId, frames[i]->name, frame.number),
                  expected[i]);
        EXPECT_TRUE(frames[i]->placed);
        EXPECT_EQ(frames[i]->length, 166u);
        // Here start is the time of the frame-ID packet, so the first frame runs from 300 to 466.
        EXPECT_EQ(frames[i]->end, frames[i]->start + 166);
        EXPECT_EQ(std::make_tuple(frame.hAlign, frame.hOffset, frame.vAlign, frame.vOffset),
                  std::make_tuple(4, 30, 1, 0));
    }

    // Before version 5 the frames are centred and 250 ms long.
    ImportFixture old(4, 1);
    old.add(animationPacket(1, 0, walk, 0, 2, 1, 4));
    old.add(animationPacket(2, 300, frameId(2), 0, 2, 1, 4));
    old.run();
    const auto oldFrames = old.entriesOf(kFrame);
    ASSERT_EQ(oldFrames.size(), 1u);
    const auto& frame = dynamic_cast<const KelDataAnimationFrame&>(*oldFrames[0]->data);
    EXPECT_EQ(std::make_tuple(frame.hAlign, frame.vAlign, frame.hOffset, frame.vOffset),
              std::make_tuple(2, 2, 0, 0));
    EXPECT_EQ(oldFrames[0]->length, 250u);
}

// The number of entries shows when an animation reaches the pool. In the first case its data was
// read but the bad frame ID stops the import before anything is inserted. In the last case the
// animation with id 1 and its frame are already in when the third packet fails, and they are not
// taken out again.
TEST(AnimationMaker, ImportRefusesMalformedPackets) {
    const Bytes walk = stream(2);
    struct Case {
        const char* what;
        // A function instead of a ready list, because the events are held by unique_ptr and each
        // case fills a fixture of its own.
        std::function<void(ImportFixture&)> events;
        std::uint32_t error;
        std::size_t entries;  // made before the error
    };
    const std::vector<Case> cases = {
        {"a 3-byte frame ID",
         [&](ImportFixture& f) {
             f.add(animationPacket(1, 0, walk));
             f.add(animationPacket(2, 100, {0, 0, 1}));
         },
         msg::kFrameIdSize, 0},
        {"a frame ID before any data", [&](ImportFixture& f) { f.add(animationPacket(2, 100, frameId(0))); },
         msg::kFrameIdBeforeData, 0},
        {"format 2", [&](ImportFixture& f) { f.add(animationPacket(1, 0, walk, 0, 2, 2)); },
         msg::kAnimationBadFormat, 0},
        {"operation 3 with nothing stored",
         [&](ImportFixture& f) {
             f.add(animationPacket(1, 0, walk, 1));
             f.add(animationPacket(2, 100, frameId(0), 1));
             f.add(animationPacket(1, 200, {}, 2, 3));
         },
         msg::kAnimationRecycle, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ImportFixture f;
        c.events(f);
        EXPECT_EQ(messageIdOf([&] { f.run(); }), c.error);
        EXPECT_EQ(f.pool.size(), c.entries);
    }
}

// A 5.30 layout with an animation of `frames` frames placed from `at`, as kelforge-cli places it.
std::uint32_t placeAnimation(test::MakerLayout& m, const Bytes& bytes, std::uint32_t at) {
    // Placing takes three steps: insert the stream, ask for the frames by the animation's id, then
    // place those frames. The animation itself is not placed, and its id is returned.
    KelPlacementRecord record;
    record.flags = KelPlacementRecord::kDataSet | KelPlacementRecord::kNameSet;
    record.name = "walk.mor";
    record.data = bytes;
    std::vector<std::uint32_t> ids;
    KelLayoutOutputs out;
    m.layout->insertResources(record, ids, out);
    EXPECT_EQ(ids.size(), 1u);
    const std::uint32_t animation = ids.front();
    KelPlacementRecord frames;
    frames.flags = KelPlacementRecord::kDataSet | KelPlacementRecord::kTypeSet;
    frames.type = kAnimation;
    frames.data = test::word(animation);
    // The list still holds the animation's id, and the loop below must see frames alone.
    ids.clear();
    m.layout->insertResources(frames, ids, out);
    std::vector<KelPlacementRecord> places;
    for (const std::uint32_t id : ids) {
        const KelResourceInfo& frame = m.layout->findPoolEntry(id);
        // The frame's start is relative to the animation, so `at` is added: frames 200 ms apart
        // placed from 1000 land on 1000, 1200, 1400 and so on.
        places.push_back(test::LayoutFixture::at(id, at + frame.start, frame.length));
    }
    EXPECT_TRUE(m.layout->placeResource(places, out, KeepGroup::Yes, 0));
    return animation;
}

// Frames that were made but not placed are left out, and sorting makes the result independent of
// pool order, so two layouts can be compared even if their entries have different ids.
std::vector<std::uint32_t> frameStarts(const test::MakerLayout& m) {
    std::vector<std::uint32_t> starts;
    for (const KelResourceInfo* frame : m.entriesOf(kFrame))
        if (frame->placed) starts.push_back(frame->start);
    std::ranges::sort(starts);
    return starts;
}

// The reference points into the layout's pool, so the layout has to outlive it.
const KelDataAnimation& onlyAnimation(const test::MakerLayout& m) {
    const auto animations = m.entriesOf(kAnimation);
    EXPECT_EQ(animations.size(), 1u);
    return dynamic_cast<const KelDataAnimation&>(*animations.front()->data);
}

TEST(AnimationMaker, AWorkspaceKeepsTheAnimationItsFramesAndTheirPictures) {
    test::MakerLayout m;
    const Bytes bytes = stream(5, 200);
    placeAnimation(m, bytes, 1000);
    EXPECT_EQ(frameStarts(m), (std::vector<std::uint32_t>{1000, 1200, 1400, 1600, 1800}));
    Bytes file;
    m.layout->writeWorkspace(file);
    test::MakerLayout again;
    BytePtr pos = file.data();
    again.layout->readWorkspace(pos, file.data() + file.size(), kWorkspaceVersion, again.added, again.placed,
                                again.used);
    const KelDataAnimation& read = onlyAnimation(again);
    const KelDataAnimation& written = onlyAnimation(m);
    EXPECT_EQ(read.storedData, bytes);
    EXPECT_EQ(read.frameTimes, written.frameTimes);
    EXPECT_EQ(read.frames().size(), 5u) << "the frames are linked to the animation read";
    // Stops the test on a mismatch, because the loop below indexes both lists with the size of
    // one.
    ASSERT_EQ(read.frameImages.size(), written.frameImages.size());
    for (std::size_t i = 0; i < read.frameImages.size(); ++i)
        EXPECT_TRUE(std::ranges::equal(read.frameImages[i].pixels(), written.frameImages[i].pixels())) << i;
    EXPECT_EQ(frameStarts(again), frameStarts(m));
}

TEST(AnimationMaker, AKelFileGivesBackTheAnimationAndItsFrames) {
    for (const char* version : {"0400", "0500", "0530"}) {
        SCOPED_TRACE(version);
        test::MakerLayout m(version);
        // The 300 ms gap is longer than a frame in both version 4 and version 5, so the times are
        // kept and the starts are 1000, 1300, 1600 and 1900 in all three versions.
        const Bytes bytes = stream(4, 300);
        placeAnimation(m, bytes, 1000);
        Bytes kel;
        m.layout->generateKelFile(kel);
        test::MakerLayout back(version);
        back.reporter.answer = true;
        back.open(kel);
        EXPECT_EQ(onlyAnimation(back).storedData, bytes);
        EXPECT_EQ(frameStarts(back), frameStarts(m));
        EXPECT_EQ(back.unhandled.count(34) + back.unhandled.count(35), 0u);
    }
}

// For every byte position there are two damaged streams: one cut off before that byte and one with
// that byte changed. Either outcome is allowed, an error with a message id or a usable animation,
// but an exception of another type fails the test.
TEST(AnimationMaker, DamagedStreamsGiveAnErrorWithItsIdOrAnAnimation) {
    const Bytes good = stream(3, 200);
    std::vector<Bytes> damaged;
    for (std::size_t n = 0; n < good.size(); ++n) {
        damaged.emplace_back(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n));
        Bytes changed = good;
        // XOR with a value other than zero changes the byte whatever it was, so no copy stays
        // equal to the good stream.
        changed[n] ^= 0xA5;
        damaged.push_back(std::move(changed));
    }
    for (const int major : {4, 5}) {
        MakerFixture f(major, major == 5 ? 30 : 0);
        // Damage can alter the frame times and so bring up the question about spreading; Yes lets
        // the frames be made in that case too.
        f.reporter.answer = true;
        std::size_t made = 0;
        for (const Bytes& bytes : damaged) {
            // Streams that have lost the tag or are too short for it are turned away here and are
            // not counted.
            if (!f.maker.accepts(f.request(bytes), f.settings)) continue;
            std::vector<std::uint32_t> ids;
            try {
                f.maker.insertResource(f.pool, f.request(bytes), f.settings, ids);
            } catch (const KelModelError& error) {
                EXPECT_NE(error.messageId(), 0u);
                continue;
            }
            ASSERT_EQ(ids.size(), 1u);
            ++made;
            // What was made places its frames.
            f.framesOf(ids.front());
        }
        // Without this the test would also pass if every damaged stream were refused and no frames
        // were ever made.
        EXPECT_GT(made, 0u);
    }
}

}  // namespace
}  // namespace kel::forge::animation_maker_test
