/*
 * Checks the control events, four bytes each, in both directions: from bytes to attributes and
 * from setters to bytes. Tables of cases drive the main tests. Decode cases run through parseEvent
 * and attributesOf and are written back; setter cases build or parse an event, change it, write it
 * and read it again; refusal cases make a bad call and require the event to stay as it was.
 * Setters mostly raise a logic error for a bad argument, while bad bytes and a timebase that
 * cannot be fitted raise a runtime error. The cases hold functions that make a fresh event, so no
 * event is shared between them.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "KelTestSupport.h"
#include "kelmodel/KelEventAnimCtrl.h"
#include "kelmodel/KelEventChannelChange.h"
#include "kelmodel/KelEventCuePoint.h"
#include "kelmodel/KelEventJump.h"
#include "kelmodel/KelEventLedCtrl.h"
#include "kelmodel/KelEventMasterBalance.h"
#include "kelmodel/KelEventMasterTune.h"
#include "kelmodel/KelEventMasterVolume.h"
#include "kelmodel/KelEventPartConfig.h"
#include "kelmodel/KelEventPictureCtrl.h"
#include "kelmodel/KelEventPlayCtrl.h"
#include "kelmodel/KelEventTextCtrl.h"
#include "kelmodel/KelEventTiming.h"
#include "kelmodel/KelEventVibCtrl.h"
#include "kelmodel/KelEventWaveCtrl.h"
#include "testsupport/KelFixture.h"

namespace kelmodel_control_event_test {

using kel::testsupport::KelFixture;

using namespace kel::model;

using keltest::calling;
using keltest::dataOf;
using keltest::logicError;
using keltest::Outcome;
using keltest::outcomeOf;
using keltest::parseEvent;
using keltest::RefusalCase;
using keltest::runtimeError;

namespace {

using Attributes = std::vector<int>;

// The decoded attributes of a control event, in the order of its class.
Attributes attributesOf(const KelEvent& event) {
    // The casts run in turn and the first match supplies the list. Flags become 0 or 1, so a
    // finite forward jump with id 2 and repeat count 3 gives {0, 2, 3, 0}. These getters also work
    // on an event whose type is still unset, where getType raises an error.
    if (auto* e = dynamic_cast<const KelEventTiming*>(&event)) return {e->getTimebase(), e->getTempo()};
    if (auto* e = dynamic_cast<const KelEventMasterVolume*>(&event)) return {e->getVolume()};
    if (auto* e = dynamic_cast<const KelEventMasterBalance*>(&event)) return {e->getBalance()};
    if (auto* e = dynamic_cast<const KelEventMasterTune*>(&event)) return {e->getTune()};
    if (auto* e = dynamic_cast<const KelEventPartConfig*>(&event)) {
        return {e->getFlag(), e->getPart(), e->getContents()};
    }
    if (auto* e = dynamic_cast<const KelEventPlayCtrl*>(&event)) return {e->getCtrlType()};
    if (auto* e = dynamic_cast<const KelEventCuePoint*>(&event)) return {e->isStart()};
    if (auto* e = dynamic_cast<const KelEventJump*>(&event)) {
        return {e->isJumpBack(), e->getJumpId(), e->getRepeatCount(), e->isInfinite()};
    }
    if (auto* e = dynamic_cast<const KelEventChannelChange*>(&event)) {
        return {e->getChannelChangeType(), e->getChannel(), e->getValue()};
    }
    if (auto* e = dynamic_cast<const KelEventWaveCtrl*>(&event)) {
        return {e->getCtrlType(), e->getChannel(), e->getValue()};
    }
    if (auto* e = dynamic_cast<const KelEventTextCtrl*>(&event)) return {e->getAction()};
    if (auto* e = dynamic_cast<const KelEventPictureCtrl*>(&event)) return {e->getAction()};
    if (auto* e = dynamic_cast<const KelEventAnimCtrl*>(&event)) return {e->getAction()};
    if (auto* e = dynamic_cast<const KelEventLedCtrl*>(&event)) return {e->isOn(), e->getColor()};
    if (auto* e = dynamic_cast<const KelEventVibCtrl*>(&event)) return {e->isOn(), e->getPattern()};
    // Tried last because it stands for the plain control event. Placed earlier, it would also
    // match objects of classes derived from it and give raw bytes instead of decoded attributes.
    if (auto* e = dynamic_cast<const KelEventExtensionB*>(&event))
        return {e->getClassByte(), e->getValueByte()};
    // The empty list alone could compare equal to another empty list, so the failure is recorded
    // here.
    ADD_FAILURE() << "not a control event";
    return {};
}

// An empty outcome means that the parse succeeds. The kind and attributes are read in that case
// alone, so refused cases leave them out.
struct DecodeCase {
    int classByte;
    int value;
    Outcome outcome;  // of the parse
    int kind = 0;
    Attributes attributes = {};
};

// For timing, the low three bits of the class byte shift a base of 6, or of 15 when bit 3 is set:
// 0xC3 is 6 << 3 = 48 and 0xCE is 15 << 6 = 960. Code 7 is refused with either base. A tempo byte
// of 10 reads as 20 but is written back as 10. In a jump, 0x5F holds the back flag, id 1 and
// repeat field 15, which reads as infinite. In a part config, 0x05 has 5 in its low three bits and
// reads as contents 0, again without changing the byte.
const std::vector<DecodeCase> kDecodeCases = {
    {0xC0, 120, {}, KelEvent::kTypeTiming, {6, 120}},
    {0xC3, 10, {}, KelEvent::kTypeTiming, {48, 20}},
    {0xC6, 255, {}, KelEvent::kTypeTiming, {384, 255}},
    {0xC8, 20, {}, KelEvent::kTypeTiming, {15, 20}},
    {0xCE, 200, {}, KelEvent::kTypeTiming, {960, 200}},
    {0xC7, 120, runtimeError(10037)},
    {0xCF, 120, runtimeError(10037)},
    {0xB0, 0x7F, {}, KelEvent::kTypeMasterVolume, {127}},
    {0xB0, 0x80, runtimeError(10022)},
    {0xB1, 0x40, {}, KelEvent::kTypeMasterBalance, {64}},
    {0xB1, 0x80, runtimeError(10187)},
    {0xB3, 52, {}, KelEvent::kTypeMasterTune, {-12}},
    {0xB3, 76, {}, KelEvent::kTypeMasterTune, {12}},
    {0xB3, 51, runtimeError(10021)},
    {0xB3, 77, runtimeError(10021)},
    {0xB9, 0xFC, {}, KelEvent::kTypePartConfig, {1, 15, 4}},
    {0xB9, 0x05, {}, KelEvent::kTypePartConfig, {0, 0, 0}},
    {0xBD, 0, {}, KelEvent::kTypePlayCtrl1, {1}},
    {0xBE, 0, {}, KelEvent::kTypePlayCtrl2, {2}},
    {0xBF, 0, {}, KelEvent::kTypePlayCtrl3, {3}},
    {0xDE, 0, {}, KelEvent::kTypeFiller, {4}},
    {0xDF, 0, {}, KelEvent::kTypeEndOfTrack, {5}},
    {0xDE, 1, runtimeError(10030)},
    {0xD0, 0, {}, KelEvent::kTypeCuePoint, {1}},
    {0xD0, 7, {}, KelEvent::kTypeCuePoint, {0}},
    {0xD1, 0x5F, {}, KelEvent::kTypeJump, {1, 1, 15, 1}},
    {0xD1, 0x23, {}, KelEvent::kTypeJump, {0, 2, 3, 0}},
    {0xE0, 0x41, {}, KelEvent::kTypeChannelChange1, {1, 1, 1}},
    {0xE4, 0x3F, {}, KelEvent::kTypeChannelChange1 + 4, {5, 0, 63}},
    {0xE5, 0x4F, {}, KelEvent::kTypeChannelChange1 + 5, {6, 1, 15}},
    {0xE5, 0x10, runtimeError(10016)},
    {0xE7, 0xFF, {}, KelEvent::kTypeChannelChange1 + 6, {7, 3, 63}},
    {0xE8, 0xC5, {}, KelEvent::kTypeWaveCtrl1, {1, 3, 5}},
    {0xE9, 0x00, {}, KelEvent::kTypeWaveCtrl2, {2, 0, 0}},
    {0xEB, 0, {}, KelEvent::kTypeTextCtrl, {1}},
    {0xEB, 2, {}, KelEvent::kTypeTextCtrl, {3}},
    {0xEB, 3, {}, KelEvent::kTypeTextCtrl, {0}},
    {0xEB, 4, {}, KelEvent::kTypeTextCtrl, {4}},
    {0xEB, 5, {}, KelEvent::kTypeTextCtrl, {5}},
    {0xEC, 2, {}, KelEvent::kTypePictureCtrl, {3}},
    {0xEC, 3, {}, KelEvent::kTypePictureCtrl, {0}},
    {0xED, 0x4F, {}, KelEvent::kTypeLedCtrl, {1, 16}},
    {0xED, 0x10, {}, KelEvent::kTypeLedCtrl, {0, 0}},
    {0xED, 0x80, {}, KelEvent::kTypeLedCtrl, {0, 1}},
    {0xEE, 0x47, {}, KelEvent::kTypeVibCtrl, {1, 8}},
    {0xEE, 0x08, {}, KelEvent::kTypeVibCtrl, {0, 0}},
    {0xEF, 2, {}, KelEvent::kTypeAnimCtrl, {3}},
    {0xEF, 9, {}, KelEvent::kTypeAnimCtrl, {0}},
    {0xE6, 0x12, {}, KelEvent::kTypeExtensionB, {0xE6, 0x12}},
};

}  // namespace

// The bytes must survive even where the attributes do not show them fully: cue value 7 reads as
// "not start", yet 7 and not 1 has to be written back. Delta time 9 and extension channel 2 differ
// from the 0 and 4 of a new event, so a writer that falls back to defaults is caught too.
TEST(KelControlEvent, DecodesEachClassAndWritesItsBytesBack) {
    for (const DecodeCase& testCase : kDecodeCases) {
        SCOPED_TRACE(testing::Message()
                     << std::hex << "class 0x" << testCase.classByte << " value 0x" << testCase.value);
        const KelBytes bytes = KelFixture::controlEvent(9, 2, testCase.classByte, testCase.value);
        std::unique_ptr<KelEvent> event;
        // ASSERT ends the whole test on a wrong outcome, not just this case, because the event may
        // then be null.
        ASSERT_EQ(outcomeOf([&] { event = parseEvent(bytes); }), testCase.outcome);
        // A refused parse leaves the pointer null, and there is nothing more to compare.
        if (!event) continue;
        EXPECT_EQ(event->getType(), testCase.kind);
        EXPECT_EQ(attributesOf(*event), testCase.attributes);
        EXPECT_EQ(event->getDuration(), 10u);
        EXPECT_EQ(dataOf(*event), bytes);
        EXPECT_EQ(dataOf(*event->clone()), bytes);
    }
}

namespace {

// Holds a function that makes the event rather than the event itself, since a unique_ptr would
// make the case uncopyable and an initializer list copies its elements. The class byte and value
// are those expected after writing.
struct SetterCase {
    std::string name;
    std::function<std::unique_ptr<KelEvent>()> make;
    int classByte;
    int value;
};

// Builds a default event and applies the optional changes. Event has to be named by the caller, as
// it cannot be deduced from a generic lambda. An empty setUp tests false and is not called, which
// would throw.
template <typename Event>
std::unique_ptr<KelEvent> make(std::function<void(Event&)> setUp = {}) {
    auto event = std::make_unique<Event>();
    if (setUp) setUp(*event);
    return event;
}

// Starts from parsed bytes instead of a default event, to show which bits a setter keeps. Delta
// time 0 and extension channel 4 match a new event, so the setter test can expect the same leading
// bytes for both. The reference cast throws if the bytes decode to another class.
template <typename Event>
std::unique_ptr<KelEvent> read(int classByte, int value, std::function<void(Event&)> setUp = {}) {
    auto event = parseEvent(KelFixture::controlEvent(0, 4, classByte, value));
    if (setUp) setUp(dynamic_cast<Event&>(*event));
    return event;
}

// A case for a play control, channel change or wave control must set the type, because the test
// calls getType and that refuses an unset one.
std::vector<SetterCase> setterCases() {
    // Setters are joined by commas and so run from left to right. Timing sets the tempo first
    // because fitting timebase 100 at tempo 0 is refused. LED and vibration store the number less
    // one: color 16 with the on bit 0x40 gives 0x4F, and pattern 8 gives 0x47. New events carry a
    // "none" bit instead, 0x10 or 0x08, which the color or pattern setter clears. Text actions 4
    // and 5 are written as they are, but picture action 3 becomes 2, and value 3 stands for no
    // action.
    return {
        {"NewTiming", [] { return make<KelEventTiming>(); }, 0xC0, 0},
        {"TimingTempo", [] { return make<KelEventTiming>([](auto& e) { e.setTempo(250); }); }, 0xC0, 250},
        {"TimingCodedTimebase",
         [] { return make<KelEventTiming>([](auto& e) { e.setTempo(200), e.setTimebase(480); }); }, 0xCD,
         200},
        {"TimingFittedTimebase",
         [] { return make<KelEventTiming>([](auto& e) { e.setTempo(120), e.setTimebase(100); }); }, 0xC4,
         125},
        {"TimingFitKeepsHighNibble",
         [] { return read<KelEventTiming>(0xC3, 10, [](auto& e) { e.setTimebase(15); }); }, 0xC8, 10},
        {"NewMasterVolume", [] { return make<KelEventMasterVolume>(); }, 0xB0, 0},
        {"MasterVolume", [] { return make<KelEventMasterVolume>([](auto& e) { e.setVolume(127); }); }, 0xB0,
         127},
        {"MasterBalance", [] { return make<KelEventMasterBalance>([](auto& e) { e.setBalance(3); }); }, 0xB1,
         3},
        {"NewMasterTune", [] { return make<KelEventMasterTune>(); }, 0xB3, 64},
        {"MasterTune", [] { return make<KelEventMasterTune>([](auto& e) { e.setTune(-3); }); }, 0xB3, 61},
        {"PlayCtrlType1", [] { return make<KelEventPlayCtrl>([](auto& e) { e.setCtrlType(1); }); }, 0xBD, 0},
        {"PlayCtrlType3", [] { return make<KelEventPlayCtrl>([](auto& e) { e.setCtrlType(3); }); }, 0xBF, 0},
        {"Filler", [] { return make<KelEventPlayCtrl>([](auto& e) { e.setCtrlType(4); }); }, 0xDE, 0},
        {"EndOfTrack", [] { return make<KelEventPlayCtrl>([](auto& e) { e.setCtrlType(5); }); }, 0xDF, 0},
        {"NewCuePoint", [] { return make<KelEventCuePoint>(); }, 0xD0, 0},
        {"EndCuePoint", [] { return make<KelEventCuePoint>([](auto& e) { e.setStart(false); }); }, 0xD0, 1},
        {"NewJump", [] { return make<KelEventJump>(); }, 0xD1, 0},
        {"JumpFields",
         [] {
             // The back flag is 0x40, id 3 sits in bits 4 and 5 as 0x30, and the repeat count
             // fills the low four bits: 0x40 + 0x30 + 9 = 0x79.
             return make<KelEventJump>(
                 [](auto& e) { e.setJumpBack(true), e.setJumpId(3), e.setRepeatCount(9); });
         },
         0xD1, 0x79},
        {"JumpFiniteAfterRepeatCount",
         [] {
             // The parsed repeat field is 15, which reads as infinite. The new count 3 replaces
             // it, so clearing the infinite state leaves 0x53 with the flag and id untouched.
             return read<KelEventJump>(0xD1, 0x5F,
                                       [](auto& e) { e.setRepeatCount(3), e.setInfinite(false); });
         },
         0xD1, 0x53},
        // The repeat field is kept while infinite and written back when finite again.
        {"JumpBackToFinite",
         [] {
             return read<KelEventJump>(0xD1, 0x13,
                                       [](auto& e) { e.setInfinite(true), e.setInfinite(false); });
         },
         0xD1, 0x13},
        {"ChannelAssign",
         [] {
             // Channel 2 goes to the top two bits and 15 to the rest: 0x80 + 0x0F = 0x8F. 15 is
             // the largest value that type 6 takes, though the field itself has six bits.
             return make<KelEventChannelChange>(
                 [](auto& e) { e.setChannelChangeType(6), e.setChannel(2), e.setValue(15); });
         },
         0xE5, 0x8F},
        {"PitchBendRange",
         [] {
             // Type 7 is written as 0xE7, not as the next byte after type 6: 0xE6 belongs to a
             // plain control event. The type therefore cannot be had by a plain subtraction from
             // the class byte.
             return make<KelEventChannelChange>([](auto& e) { e.setChannelChangeType(7), e.setValue(63); });
         },
         0xE7, 0x3F},
        {"WaveCtrl",
         [] {
             // The same split as in a channel change: channel 1 gives 0x40 and value 33 is 0x21,
             // together 0x61.
             return make<KelEventWaveCtrl>(
                 [](auto& e) { e.setCtrlType(2), e.setChannel(1), e.setValue(33); });
         },
         0xE9, 0x61},
        {"NewTextCtrl", [] { return make<KelEventTextCtrl>(); }, 0xEB, 3},
        {"TextCtrl", [] { return make<KelEventTextCtrl>([](auto& e) { e.setAction(4); }); }, 0xEB, 4},
        {"TextCtrlLast", [] { return make<KelEventTextCtrl>([](auto& e) { e.setAction(5); }); }, 0xEB, 5},
        {"NewPictureCtrl", [] { return make<KelEventPictureCtrl>(); }, 0xEC, 3},
        {"PictureCtrl", [] { return make<KelEventPictureCtrl>([](auto& e) { e.setAction(3); }); }, 0xEC, 2},
        {"NewLedCtrl", [] { return make<KelEventLedCtrl>(); }, 0xED, 0x10},
        {"LedCtrl", [] { return make<KelEventLedCtrl>([](auto& e) { e.setColor(16), e.setOn(true); }); },
         0xED, 0x4F},
        {"LedOnClearsBit7", [] { return read<KelEventLedCtrl>(0xED, 0x82, [](auto& e) { e.setOn(true); }); },
         0xED, 0x42},
        {"LedColorKeepsTopBits",
         [] { return read<KelEventLedCtrl>(0xED, 0xC2, [](auto& e) { e.setColor(1); }); }, 0xED, 0xC0},
        {"NewVibCtrl", [] { return make<KelEventVibCtrl>(); }, 0xEE, 0x08},
        {"VibCtrl", [] { return make<KelEventVibCtrl>([](auto& e) { e.setPattern(8), e.setOn(true); }); },
         0xEE, 0x47},
        {"NewPartConfig", [] { return make<KelEventPartConfig>(); }, 0xB9, 0},
        {"NewAnimCtrl", [] { return make<KelEventAnimCtrl>(); }, 0xEF, 3},
    };
}

}  // namespace

// Writes what the setters made, reads it back and compares the attributes.
TEST(KelControlEvent, SettersWriteBytesThatReadBackTheSameAttributes) {
    for (const SetterCase& testCase : setterCases()) {
        SCOPED_TRACE(testCase.name);
        const auto event = testCase.make();
        const KelBytes bytes = dataOf(*event);
        // The fixed bytes are needed besides the comparison below, since a setter and a getter
        // that were wrong in the same way would still agree with each other.
        EXPECT_EQ(bytes, KelFixture::controlEvent(0, 4, testCase.classByte, testCase.value));
        const auto reread = parseEvent(bytes);
        EXPECT_EQ(reread->getType(), event->getType());
        EXPECT_EQ(attributesOf(*reread), attributesOf(*event));
        EXPECT_EQ(attributesOf(*event->clone()), attributesOf(*event));
    }
}

// A return value of 0 stands for a type or color that was not set before. For a jump the repeat
// field itself is returned, so switching to infinite first still gives 0 as the previous count.
TEST(KelControlEvent, SettersReturnThePreviousValue) {
    KelEventTiming timing;
    timing.setTempo(120);
    EXPECT_EQ(timing.setTempo(90), 120);
    EXPECT_EQ(timing.setTimebase(48), 6);
    // Returns the 48 that was in force, although 100 has no code of its own and a fitted timebase
    // is stored.
    EXPECT_EQ(timing.setTimebase(100), 48);
    KelEventChannelChange change;
    EXPECT_EQ(change.setChannelChangeType(3), 0);
    EXPECT_EQ(change.setChannelChangeType(4), 3);
    KelEventJump jump;
    EXPECT_EQ(jump.setInfinite(true), false);
    EXPECT_EQ(jump.setRepeatCount(4), 0);
    EXPECT_EQ(jump.setRepeatCount(5), 4);
    KelEventLedCtrl led;
    EXPECT_EQ(led.setColor(3), 0);
    EXPECT_EQ(led.setOn(true), false);
    EXPECT_EQ(led.setOn(false), true);
}

namespace {

// Makes the events that the refused calls act on. Field widths set most limits: two bits hold a
// jump id or channel up to 3, four bits a repeat count up to 15, six bits a value up to 63. Others
// are ranges within a wider byte, such as tune from -12 to 12.
std::vector<RefusalCase> refusalCases() {
    auto timing = [] { return make<KelEventTiming>([](auto& e) { e.setTempo(20); }); };
    // Type 6 with value 9 is a valid start, so the refusals of value 16 and channel 4 come from
    // the argument and not from the state before the call.
    auto assign = [] {
        return make<KelEventChannelChange>([](auto& e) { e.setChannelChangeType(6), e.setValue(9); });
    };
    // 40 fits type 5 but exceeds the 15 that type 6 takes. Changing the type must therefore check
    // the value already held, and it raises the type's error 10019 rather than the value's 10016.
    auto bend = [] {
        return make<KelEventChannelChange>([](auto& e) { e.setChannelChangeType(5), e.setValue(40); });
    };
    auto wave = [] { return make<KelEventWaveCtrl>([](auto& e) { e.setCtrlType(1); }); };
    return {
        {"UnfittableTimebase", timing, calling<KelEventTiming>([](auto& e) { e.setTimebase(7); }),
         runtimeError(10037)},
        {"TimebaseAtTempoZero", [] { return make<KelEventTiming>([](auto& e) { e.setTempo(0); }); },
         calling<KelEventTiming>([](auto& e) { e.setTimebase(100); }), runtimeError(10037)},
        {"TempoAbove255", timing, calling<KelEventTiming>([](auto& e) { e.setTempo(256); }),
         logicError(10037)},
        {"NegativeTempo", timing, calling<KelEventTiming>([](auto& e) { e.setTempo(-1); }),
         logicError(10037)},
        {"VolumeAbove127", [] { return make<KelEventMasterVolume>(); },
         calling<KelEventMasterVolume>([](auto& e) { e.setVolume(128); }), logicError(10022)},
        {"BalanceAbove127", [] { return make<KelEventMasterBalance>(); },
         calling<KelEventMasterBalance>([](auto& e) { e.setBalance(128); }), logicError(10187)},
        {"TuneAbove12", [] { return make<KelEventMasterTune>(); },
         calling<KelEventMasterTune>([](auto& e) { e.setTune(13); }), logicError(10021)},
        {"TuneBelowMinus12", [] { return make<KelEventMasterTune>(); },
         calling<KelEventMasterTune>([](auto& e) { e.setTune(-13); }), logicError(10021)},
        {"PlayCtrlType0", [] { return make<KelEventPlayCtrl>(); },
         calling<KelEventPlayCtrl>([](auto& e) { e.setCtrlType(0); }), logicError(10032)},
        {"PlayCtrlType6", [] { return make<KelEventPlayCtrl>(); },
         calling<KelEventPlayCtrl>([](auto& e) { e.setCtrlType(6); }), logicError(10032)},
        {"JumpId4", [] { return make<KelEventJump>(); },
         calling<KelEventJump>([](auto& e) { e.setJumpId(4); }), logicError(10197)},
        {"RepeatCount16", [] { return make<KelEventJump>(); },
         calling<KelEventJump>([](auto& e) { e.setRepeatCount(16); }), logicError(10197)},
        {"ChangeType8", assign, calling<KelEventChannelChange>([](auto& e) { e.setChannelChangeType(8); }),
         logicError(10019)},
        {"ChangeChannel4", assign, calling<KelEventChannelChange>([](auto& e) { e.setChannel(4); }),
         logicError(10016)},
        {"ChangeValue64", bend, calling<KelEventChannelChange>([](auto& e) { e.setValue(64); }),
         logicError(10016)},
        {"AssignValue16", assign, calling<KelEventChannelChange>([](auto& e) { e.setValue(16); }),
         logicError(10016)},
        {"AssignTypeOverLargeValue", bend,
         calling<KelEventChannelChange>([](auto& e) { e.setChannelChangeType(6); }), logicError(10019)},
        {"WaveCtrlType3", wave, calling<KelEventWaveCtrl>([](auto& e) { e.setCtrlType(3); }),
         logicError(10039)},
        {"WaveCtrlChannel4", wave, calling<KelEventWaveCtrl>([](auto& e) { e.setChannel(4); }),
         logicError(10039)},
        {"WaveCtrlValue64", wave, calling<KelEventWaveCtrl>([](auto& e) { e.setValue(64); }),
         logicError(10039)},
        {"TextAction0", [] { return make<KelEventTextCtrl>(); },
         calling<KelEventTextCtrl>([](auto& e) { e.setAction(0); }), logicError(10033)},
        {"TextAction6", [] { return make<KelEventTextCtrl>(); },
         calling<KelEventTextCtrl>([](auto& e) { e.setAction(6); }), logicError(10033)},
        {"PictureAction4", [] { return make<KelEventPictureCtrl>(); },
         calling<KelEventPictureCtrl>([](auto& e) { e.setAction(4); }), logicError(10024)},
        {"LedColor17", [] { return make<KelEventLedCtrl>([](auto& e) { e.setColor(5); }); },
         calling<KelEventLedCtrl>([](auto& e) { e.setColor(17); }), logicError(10020)},
        {"LedColor0", [] { return make<KelEventLedCtrl>(); },
         calling<KelEventLedCtrl>([](auto& e) { e.setColor(0); }), logicError(10020)},
        {"VibPattern9", [] { return make<KelEventVibCtrl>(); },
         calling<KelEventVibCtrl>([](auto& e) { e.setPattern(9); }), logicError(10038)},
    };
}

}  // namespace

// Bytes and attributes are both taken before the call and compared after it, so a setter has to
// check its argument before it stores anything. This includes setTimebase, where both the timebase
// and the tempo would change.
TEST(KelControlEvent, RefusedValuesRaiseTheirErrorAndLeaveTheEventUnchanged) {
    for (const RefusalCase& testCase : refusalCases()) {
        SCOPED_TRACE(testCase.name);
        const auto event = testCase.make();
        const KelBytes before = dataOf(*event);
        const Attributes attributes = attributesOf(*event);
        EXPECT_EQ(outcomeOf([&] { testCase.call(*event); }), testCase.outcome);
        EXPECT_EQ(dataOf(*event), before);
        EXPECT_EQ(attributesOf(*event), attributes);
    }
}

// The classes that cover several types have no type until one is set or parsed, and each reports
// this with its own message id.
TEST(KelControlEvent, TypeGettersRefuseUnsetTypes) {
    EXPECT_EQ(outcomeOf([] { KelEventPlayCtrl().getType(); }), logicError(10031));
    EXPECT_EQ(outcomeOf([] { KelEventChannelChange().getType(); }), logicError(10018));
    EXPECT_EQ(outcomeOf([] { KelEventWaveCtrl().getType(); }), logicError(10040));
}

// The class byte 0xDE of the plain event selects type 4, and the delta time is carried over, as
// the equal bytes show. 0xE6 is no play control byte and ends in the same error as an unset type.
TEST(KelControlEvent, PlayCtrlFromPlainControlEventTakesItsType) {
    KelEventExtensionB plain(0xDE);
    plain.setDeltaTime(7);
    KelEventPlayCtrl filler(plain);
    EXPECT_EQ(filler.getType(), KelEvent::kTypeFiller);
    EXPECT_EQ(dataOf(filler), dataOf(plain));
    EXPECT_EQ(outcomeOf([] { KelEventPlayCtrl(KelEventExtensionB(0xE6)).getType(); }), logicError(10031));
}

// Ticks per minute are timebase times tempo, so a fit must keep that product: 100 * 120 = 12000 =
// 96 * 125. The tempo is a whole number, so the product may be slightly off: 1000 * 10 = 10000
// becomes 384 * 26 = 9984. A timebase that has a code, such as 48, stays as it is.
TEST(KelEventTiming, FitTimebaseKeepsTheTickLength) {
    struct Case {
        int timebase, tempo;
        Outcome outcome;
        int fittedTimebase = 0, fittedTempo = 0;
    };
    const Case cases[] = {
        {100, 120, {}, 96, 125},      {1000, 10, {}, 384, 26},       {48, 125, {}, 48, 125},
        {7, 20, runtimeError(10037)}, {0, 120, runtimeError(10037)}, {100, 0, runtimeError(10037)},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testing::Message() << testCase.timebase << " at " << testCase.tempo);
        int timebase = testCase.timebase;
        int tempo = testCase.tempo;
        // fitTimebase changes both variables in place, which is why the case values are copied
        // first.
        ASSERT_EQ(outcomeOf([&] { KelEventTiming::fitTimebase(timebase, tempo); }), testCase.outcome);
        if (testCase.outcome.kind != Outcome::None) continue;
        EXPECT_EQ(timebase, testCase.fittedTimebase);
        EXPECT_EQ(tempo, testCase.fittedTempo);
    }
}

// The setter fits from the 10 that was set: 10 * 1000 / 384 rounds to 26. Starting from the 20
// that a tempo byte of 10 reads as would give about 52.
TEST(KelEventTiming, SetTimebaseFitsUncodedTimebases) {
    KelEventTiming timing;
    timing.setTempo(10);
    timing.setTimebase(1000);
    EXPECT_EQ(timing.getTimebase(), 384);
    EXPECT_EQ(timing.getTempo(), 26);
    // 384 is 6 << 6, hence class byte 0xC6.
    EXPECT_EQ(dataOf(timing), KelFixture::controlEvent(0, 4, 0xC6, 26));
}

}  // namespace kelmodel_control_event_test
