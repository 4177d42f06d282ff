/*
 * Checks how KelEvent::parse picks an event class and length from the bytes and the
 * KelParseContext, and how notes, extensions, fine pitch bends and packets store their fields. The
 * same bytes can give different events under another version or length setting, so small helpers
 * build the contexts. The factory tests follow the read position and error offset; the class tests
 * go through parseEvent, the setters and dataOf.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "KelTestSupport.h"
#include "kelmodel/KelEventExtensionA.h"
#include "kelmodel/KelEventExtensionB.h"
#include "kelmodel/KelEventExtensionInfo.h"
#include "kelmodel/KelEventFinePitchBend.h"
#include "kelmodel/KelEventNote.h"
#include "testsupport/KelFixture.h"

namespace kelmodel_event_test {

using kel::testsupport::KelFixture;

using namespace kel::model;

using keltest::dataOf;
using keltest::logicError;
using keltest::Outcome;
using keltest::outcomeOf;
using keltest::parseEvent;
using keltest::runtimeError;
using keltest::versionContext;

namespace {

// Notes take four bytes under this context and three under a default one; the bytes themselves do
// not tell which.
KelParseContext withNoteForm() {
    KelParseContext context;
    context.noteForm = true;
    return context;
}

// exst is the payload length of an extension A event before version 4. It counts the bytes after
// the class byte, so 2 makes an event of five bytes.
KelParseContext version3Exst(std::uint16_t exst) {
    KelParseContext context;
    context.exst = exst;
    return context;
}

// From version 4 the payload length depends on the extension channel: exsa, exsb and exsc serve
// channels 1 to 3, and exsn the fine pitch bend on channel 4. An empty change is not called and
// leaves the lengths of versionContext.
KelParseContext version4(std::function<void(KelParseContext&)> change = {}) {
    KelParseContext context = versionContext(4, 0);
    if (change) change(context);
    return context;
}

// Takes the head by value, so it can grow it and return it.
KelBytes withPayload(KelBytes head, std::size_t size, std::uint8_t fill = 0) {
    head.resize(head.size() + size, fill);
    return head;
}

// A refused case gives just the outcome; kind and size keep their zeros and are not compared.
struct FactoryCase {
    std::string name;
    KelBytes bytes;
    KelParseContext context;
    Outcome outcome;       // of the parse
    int kind = 0;          // when it succeeds
    std::size_t size = 0;  // bytes consumed when it succeeds
};

// The second byte decides first: low six bits of 63 mark an extension, other values are a note
// key. The third byte then selects extension A, a control event or a packet, and the context
// settles the length and sometimes the class.
std::vector<FactoryCase> factoryCases() {
    const KelParseContext v3;
    // Packets have a 16-bit length after the class byte. For 0xF4 a zero there announces a 32-bit
    // length, which counts its own four bytes: 2 is refused, and 4 means no payload, too little
    // for an animation head. For 0xF0 in a default context zero is simply an empty packet of five
    // bytes. A length of 0xFFFFFFFF must not wrap when added to the position.
    return {
        {"OneByte", {0x00}, v3, runtimeError(10000)},
        {"ShortThreeByteNote", {0x00, 0x05}, v3, runtimeError(10000)},
        {"ThreeByteNote", {0x00, 0x80, 0x10}, v3, {}, KelEvent::kTypeNote, 3},
        {"FourByteNote", {0x00, 0x80, 0x10, 0xFE}, withNoteForm(), {}, KelEvent::kTypeNote, 4},
        {"ShortFourByteNote", {0x00, 0x80, 0x10}, withNoteForm(), runtimeError(10000)},
        {"ExtensionMarkerOnly", {0x00, 0xFF}, v3, runtimeError(10000)},
        {"ExtensionAOfExstLength",
         {0x00, 0x3F, 0x12, 0xAA, 0xBB},
         version3Exst(2),
         {},
         KelEvent::kTypeExtensionA,
         5},
        {"ExtensionACutShort", {0x00, 0x3F, 0x12, 0xAA}, version3Exst(2), runtimeError(10000)},
        {"ExtensionAOnChannel4BeforeVersion4",
         {0x00, 0xFF, 0x25, 0x80},
         version3Exst(1),
         {},
         KelEvent::kTypeExtensionA,
         4},
        {"FinePitchBendOfExsnLength",
         {0x00, 0xFF, 0x25, 0x80},
         version4(),
         {},
         KelEvent::kTypeFinePitchBend,
         4},
        {"FinePitchBendWithoutPayload",
         {0x00, 0xFF, 0x25},
         version4([](auto& c) { c.exsn = 0; }),
         {},
         KelEvent::kTypeFinePitchBend,
         3},
        {"ExtensionAOfExsaLength",
         {0x00, 0x3F, 0x01, 1, 2, 3},
         version4([](auto& c) { c.exsa = 3; }),
         {},
         KelEvent::kTypeExtensionA,
         6},
        {"ExtensionAOfExsbLength",
         {0x00, 0x7F, 0x01, 1, 2},
         version4([](auto& c) { c.exsb = 2; }),
         {},
         KelEvent::kTypeExtensionA,
         5},
        {"ExtensionAOfExscLength",
         {0x00, 0xBF, 0x01, 1},
         version4([](auto& c) { c.exsc = 1; }),
         {},
         KelEvent::kTypeExtensionA,
         4},
        {"ExtensionAIgnoresExstFromVersion4",
         {0x00, 0x3F, 0x01},
         version4([](auto& c) { c.exst = 5; }),
         {},
         KelEvent::kTypeExtensionA,
         3},
        {"ShortControl", {0x00, 0xFF, 0xE6}, v3, runtimeError(10000)},
        {"ControlWithoutOwnClassE6", {0x00, 0xFF, 0xE6, 0x00}, v3, {}, KelEvent::kTypeExtensionB, 4},
        {"ControlWithoutOwnClassB2", {0x00, 0xFF, 0xB2, 0x00}, v3, {}, KelEvent::kTypeExtensionB, 4},
        {"ShortPacketHead", {0x00, 0xFF, 0xF2, 0x00}, v3, runtimeError(10000)},
        {"EmptyTextPacketRaisesItsSizeError", {0x00, 0xFF, 0xF2, 0x00, 0x00}, v3, runtimeError(10034)},
        {"EmptyPacketWithoutOwnClass",
         {0x00, 0xFF, 0xF0, 0x00, 0x00},
         v3,
         {},
         KelEvent::kTypeExtensionInfo,
         5},
        {"PacketLongerThanData", withPayload({0x00, 0xFF, 0xF0, 0x00, 0x0A}, 9), v3, runtimeError(10000)},
        {"LongAnimPacketWithoutLongLength",
         {0x00, 0xFF, 0xF4, 0x00, 0x00, 0x00, 0x00, 0x00},
         v3,
         runtimeError(10000)},
        {"RefusesPacketLengthThatWrapsSize",
         {0x00, 0xFF, 0xF4, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x00},
         v3,
         runtimeError(10000)},
        {"RefusesLongLengthBelowItsOwnSize",
         {0x00, 0xFF, 0xF4, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02},
         versionContext(2, 0),
         runtimeError(10000)},
        {"LongAnimPacketTooShortForAnimHead",
         {0x00, 0xFF, 0xF4, 0x00, 0x00, 0x00, 0x00, 0x00, 0x04},
         v3,
         runtimeError(10012)},
        {"WavePacketInVersion200IsPlainPacket",
         withPayload({0x00, 0xFF, 0xF1, 0x00, 0x07}, 7),
         versionContext(2, 0),
         {},
         KelEvent::kTypeExtensionInfo,
         12},
        {"WavePacketInVersion201",
         withPayload({0x00, 0xFF, 0xF1, 0x00, 0x07}, 7),
         versionContext(2, 1),
         {},
         KelEvent::kTypeWavePkt,
         12},
        {"AnimPacketInVersion200IsPlainPacket",
         withPayload({0x00, 0xFF, 0xF4, 0x00, 0x02}, 2),
         versionContext(2, 0),
         {},
         KelEvent::kTypeExtensionInfo,
         7},
    };
}

}  // namespace

// Each case is parsed after two bytes of other data, so that the error offset
// and the moved position can be checked against the event's start.
TEST(KelEventFactory, DecodesOrRefusesEachByteForm) {
    for (const FactoryCase& testCase : factoryCases()) {
        SCOPED_TRACE(testCase.name);
        KelBytes file = {0xAA, 0xAA};
        file.insert(file.end(), testCase.bytes.begin(), testCase.bytes.end());
        std::size_t pos = 2;
        std::unique_ptr<KelEvent> event;
        std::optional<std::size_t> offset;
        const Outcome outcome = outcomeOf([&] {
            // The outcome is compared by kind and message id, so the offset is noted here and the
            // same exception is passed on to outcomeOf.
            try {
                event = KelEvent::parse(file, pos, file.size(), testCase.context);
            } catch (const KelRuntimeError& error) {
                offset = error.offset();
                throw;
            }
        });
        ASSERT_EQ(outcome, testCase.outcome);
        // The event is null after a refusal, so the checks of type and size must not be reached.
        if (outcome.kind != Outcome::None) {
            EXPECT_EQ(pos, 2u) << "nothing is consumed on error";
            EXPECT_EQ(offset, std::optional<std::size_t>(2));
            continue;
        }
        EXPECT_EQ(event->getType(), testCase.kind);
        EXPECT_EQ(pos, 2 + testCase.size);
    }
}

// The end of the buffer binds as well as the limit: 100 is accepted for a buffer of four bytes,
// but a further event at position 4 is refused. The second call relies on the first, refused one
// leaving the position at 0.
TEST(KelEventFactory, ReadsNoFurtherThanTheLimit) {
    // A control event whose last byte lies past the limit.
    const KelBytes file = KelFixture::controlEvent(0, 4, 0xB0, 10);
    std::size_t pos = 0;
    EXPECT_EQ(outcomeOf([&] { KelEvent::parse(file, pos, 3, KelParseContext{}); }), runtimeError(10000));
    EXPECT_EQ(outcomeOf([&] { KelEvent::parse(file, pos, 100, KelParseContext{}); }), Outcome{});
    EXPECT_EQ(pos, 4u);
    EXPECT_EQ(outcomeOf([&] { KelEvent::parse(file, pos, 100, KelParseContext{}); }), runtimeError(10000));
}

// 0x80 holds channel 2 in its top two bits and key 0 in the rest. In the longer form 0xFE splits
// into velocity 63 and octave code 2, which means -2.
TEST(KelEventNote, DecodesThreeAndFourByteForms) {
    auto note = parseEvent({0x07, 0x80, 0x10});
    auto& three = dynamic_cast<KelEventNote&>(*note);
    EXPECT_EQ(three.getDeltaTime(), 7);
    EXPECT_EQ(three.getChannel(), 2);
    EXPECT_EQ(three.getKey(), 0);
    EXPECT_EQ(three.getGate(), 16);
    EXPECT_FALSE(three.isFourByteForm());
    EXPECT_EQ(three.getDuration(), 266u);

    auto longNote = parseEvent({0x00, 0x80, 0x10, 0xFE}, withNoteForm());
    auto& four = dynamic_cast<KelEventNote&>(*longNote);
    EXPECT_TRUE(four.isFourByteForm());
    EXPECT_EQ(four.getVelocity(), 63);
    EXPECT_EQ(four.getOctaveShift(), -2);
}

TEST(KelEventNote, OctaveShiftCodesRoundTrip) {
    // The two-bit code is a two's complement number: 2 is -2 and 3 is -1.
    const int shifts[4] = {0, 1, -2, -1};
    for (int code = 0; code < 4; ++code) {
        const KelBytes bytes = KelFixture::note4Event(3, 1, 62, 200, 40, code);
        auto note = parseEvent(bytes, withNoteForm());
        EXPECT_EQ(dynamic_cast<KelEventNote&>(*note).getOctaveShift(), shifts[code]);
        EXPECT_EQ(dataOf(*note), bytes);
    }
}

// A new note has key 15, gate 255 and velocity 63 rather than zeros, and the setters return these
// as the previous values.
TEST(KelEventNote, SettersWriteTheirBitsAndRefuseValuesOutsideTheField) {
    KelEventNote note(KelNoteForm::FourBytes);
    EXPECT_EQ(dataOf(note), KelFixture::note4Event(0, 0, 15, 255, 63, 0));
    EXPECT_EQ(note.setChannel(3), 0);
    EXPECT_EQ(note.setKey(62), 15);
    EXPECT_EQ(note.setVelocity(5), 63);
    EXPECT_EQ(note.setGate(0), 255);
    EXPECT_EQ(note.setDeltaTime(255), 0);
    const KelBytes written = dataOf(note);
    EXPECT_EQ(written, KelFixture::note4Event(255, 3, 62, 0, 5, 0));

    // Key 63 would turn the note into an extension event.
    const std::vector<std::function<void()>> refused = {
        [&] { note.setChannel(4); },   [&] { note.setChannel(-1); }, [&] { note.setKey(63); },
        [&] { note.setVelocity(64); }, [&] { note.setGate(256); },   [&] { note.setDeltaTime(-1); },
    };
    // The calls share one note by reference, so comparing the bytes after each of them shows which
    // setter left a trace.
    for (const auto& call : refused) {
        EXPECT_EQ(outcomeOf(call), logicError(10197));
        EXPECT_EQ(dataOf(note), written);
    }
    // A delta time holds any tick count up to 2^31-1 until the track passes.
    EXPECT_EQ(note.setDeltaTime(0x7FFFFFFF), 255);
    EXPECT_EQ(note.getDeltaTime(), 0x7FFFFFFF);
}

// Extension channels count from 1 while the two bits count from 0: 0xBF has 2 there and is channel
// 3. Channel 1 clears the bits and gives 0x3F without touching the payload.
TEST(KelEventExtensionA, KeepsPayloadAndExtensionChannel) {
    auto event = parseEvent({0x02, 0xBF, 0x12, 0xAA, 0xBB}, version3Exst(2));
    auto& ext = dynamic_cast<KelEventExtensionA&>(*event);
    EXPECT_EQ(ext.getExtChannel(), 3);
    EXPECT_EQ(ext.getClassByte(), 0x12);
    EXPECT_EQ(ext.getPayload(), (KelBytes{0xAA, 0xBB}));
    EXPECT_EQ(ext.setExtChannel(1), 3);
    EXPECT_EQ(dataOf(ext), (KelBytes{0x02, 0x3F, 0x12, 0xAA, 0xBB}));
}

// Valid extension channels are 1 to 4. The class byte tells the extension forms apart when an
// event is read, so the constructors refuse a byte outside the range of their own form.
TEST(KelEventExtension, RefusesExtensionChannelsThatWouldReadAsNotes) {
    KelEventExtensionB event(0xE6);
    for (int channel : {0, 5, -1}) {
        EXPECT_EQ(outcomeOf([&] { event.setExtChannel(channel); }), logicError(10197));
    }
    EXPECT_EQ(dataOf(event), KelFixture::controlEvent(0, 4, 0xE6, 0));
    EXPECT_EQ(outcomeOf([] { KelEventExtensionB(0x7F); }), logicError(10197));
    EXPECT_EQ(outcomeOf([] { KelEventExtensionInfo(0xEF); }), logicError(10197));
    EXPECT_EQ(outcomeOf([] { KelEventExtensionA(0x80); }), logicError(10197));
}

// 0x25 holds channel 1 in bits 5 and 6 and the upper five bits of the bend, 5; with the payload
// byte that makes 0x580. Without a payload the bend is 0 whatever those five bits say, and writing
// gives a zero payload byte and 0x20, which keeps the channel alone.
TEST(KelEventFinePitchBend, DecodesChannelAndBend) {
    auto event = parseEvent({0x00, 0xFF, 0x25, 0x80}, version4());
    auto& bend = dynamic_cast<KelEventFinePitchBend&>(*event);
    EXPECT_EQ(bend.getChannel(), 1);
    EXPECT_EQ(bend.getBend(), 0x580);

    auto empty = parseEvent({0x00, 0xFF, 0x25}, version4([](auto& c) { c.exsn = 0; }));
    auto& emptyBend = dynamic_cast<KelEventFinePitchBend&>(*empty);
    EXPECT_EQ(emptyBend.getPayload(), KelBytes{0x00});
    EXPECT_EQ(emptyBend.getBend(), 0);
    EXPECT_EQ(emptyBend.getChannel(), 1);
    EXPECT_EQ(dataOf(emptyBend), (KelBytes{0x00, 0xFF, 0x20, 0x00}));
}

TEST(KelEventFinePitchBend, SettersRoundTripThroughTheBytes) {
    KelEventFinePitchBend bend;
    EXPECT_EQ(dataOf(bend), (KelBytes{0x00, 0xFF, 0x00, 0x00}));
    EXPECT_EQ(bend.setChannel(3), 0);
    EXPECT_EQ(bend.setBend(0x1ABC), 0);
    // The channel shares its byte with the upper bend bits, so changing it after setBend shows
    // that the bend 0x1ABC is left intact.
    EXPECT_EQ(bend.setChannel(2), 3);
    auto reread = parseEvent(dataOf(bend), version4());
    auto& copy = dynamic_cast<KelEventFinePitchBend&>(*reread);
    EXPECT_EQ(copy.getChannel(), 2);
    EXPECT_EQ(copy.getBend(), 0x1ABC);

    const KelBytes written = dataOf(bend);
    EXPECT_EQ(outcomeOf([&] { bend.setChannel(4); }), logicError(10197));
    // The bend has 13 bits, five in the class byte and eight in the payload, so 0x1FFF is the
    // largest value.
    EXPECT_EQ(outcomeOf([&] { bend.setBend(0x2000); }), logicError(10197));
    EXPECT_EQ(dataOf(bend), written);
    EXPECT_EQ(bend.getChannel(), 2);
}

// 70000 does not fit into the 16-bit length, so both of its bytes are zero and a 32-bit length
// follows.
TEST(KelEventExtensionInfo, WritesZeroLengthForPayloadsOf64KiBOrMore) {
    KelBytes payload(70000, 0x11);
    const KelBytes bytes = KelFixture::longPacketEvent(0, 4, payload);
    auto event = parseEvent(bytes, versionContext(2, 0));
    ASSERT_EQ(event->getType(), KelEvent::kTypeExtensionInfo);
    const KelBytes written = dataOf(*event);
    EXPECT_EQ(written[3], 0);
    EXPECT_EQ(written[4], 0);
    EXPECT_EQ(written, bytes);
}

// The offset and time set below are not part of the written bytes, so equal bytes would not show
// that clone copies them; they are compared separately. The contexts make the third event a fine
// pitch bend and give the second its two payload bytes.
TEST(KelEvent, CloneKeepsClassBytesAndBaseAttributes) {
    const std::vector<std::pair<KelBytes, KelParseContext>> events = {
        {KelFixture::noteEvent(1, 1, 2, 3), {}},
        {KelFixture::extEvent(2, 2, 0x10, {1, 2}), version3Exst(2)},
        {KelFixture::extEvent(3, 4, 0x33, {9}), version4()},
        {KelFixture::controlEvent(4, 3, 0xB2, 0x55), {}},
        {KelFixture::packetEvent(5, 1, 0xF7, {1, 2, 3}), {}},
    };
    for (const auto& [bytes, context] : events) {
        auto event = parseEvent(bytes, context);
        event->setOffset(1234);
        event->setTime(99);
        auto clone = event->clone();
        EXPECT_EQ(clone->getType(), event->getType());
        EXPECT_EQ(dataOf(*clone), bytes);
        EXPECT_EQ(clone->getOffset(), 1234u);
        EXPECT_EQ(clone->getTime(), 99u);
        EXPECT_EQ(clone->getDeltaTime(), bytes[0]);
        EXPECT_EQ(clone->getDuration(), event->getDuration());
    }
}

}  // namespace kelmodel_event_test
