// The Kel operations as the messages a sink receives: one table of every operation, what a
// version drops, and how the engine's answers come back.

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "synthengine/EngineBanks.h"
#include "synthkelmsg/KelOperations.h"

namespace kel::synth::test {
namespace {

using kelmsg::KelOperations;
using kelmsg::MasterMessage;
using kelmsg::OperationSet;

// What reached the sink: a channel message, a master message, or the mark after a note.
struct Sent {
    enum Kind { Channel, Master, NoteMark } kind;
    unsigned type = 0;
    unsigned channel = 0;  // the value of a master message
    unsigned data1 = 0;
    unsigned data2 = 0;
    bool operator==(const Sent&) const = default;
};

void PrintTo(const Sent& s, std::ostream* out) {
    static const char* const kKinds[] = {"channel", "master", "note mark"};
    *out << kKinds[s.kind] << " " << s.type << " (" << s.channel << ", " << s.data1 << ", " << s.data2 << ")";
}

Sent channelMessage(unsigned type, unsigned channel, unsigned data1, unsigned data2) {
    return {Sent::Channel, type, channel, data1, data2};
}

Sent masterMessage(MasterMessage type, unsigned value) {
    return {Sent::Master, static_cast<unsigned>(type), value};
}

const Sent kNoteMark{Sent::NoteMark};

// Records every message and answers 1, or 0 for the message numbered `refused`.
class RecordingSink {
public:
    static constexpr int kIgnored = 7;  // tells a dropped operation from an engine's answer

    std::vector<Sent> sent;
    std::size_t refused = ~std::size_t{0};
    std::uint8_t mode = kelmsg::kNoPolyphonyMode;

    int channelMessage(midi::ChannelMessage type, std::uint8_t channel, unsigned data1, unsigned data2) {
        return answer(::kel::synth::test::channelMessage(type, channel, data1, data2));
    }
    int masterMessage(MasterMessage type, std::uint8_t value) {
        return answer(::kel::synth::test::masterMessage(type, value));
    }
    int ignored() const { return kIgnored; }
    std::uint8_t bankMode() const { return mode; }
    void noteSent() { sent.push_back(kNoteMark); }

private:
    int answer(const Sent& message) {
        sent.push_back(message);
        return sent.size() - 1 == refused ? 0 : 1;
    }
};

using Operation = std::function<int(KelOperations<RecordingSink>&)>;

struct OperationCase {
    std::string name;
    Operation operation;
    std::vector<Sent> expected;
};

void PrintTo(const OperationCase& c, std::ostream* out) {
    *out << c.name;
}

constexpr OperationSet kEverything{
    .version = 44, .drumProgramChange = true, .bendRange = true, .masterBalance = true};
constexpr OperationSet kVersion11{
    .version = 11, .drumProgramChange = false, .bendRange = false, .masterBalance = false};

class KelOperationsTest : public ::testing::TestWithParam<OperationCase> {};

TEST_P(KelOperationsTest, SendsTheEngineMessagesOfTheOperation) {
    RecordingSink sink;
    sink.mode = engine::kModeMostPoolA;
    KelOperations<RecordingSink> operations(sink, kEverything);
    EXPECT_EQ(GetParam().operation(operations), 1);
    EXPECT_EQ(sink.sent, GetParam().expected);
}

using namespace midi;
using midi::kNoteOn;  // not the engine's voice state of the same name
using Ops = KelOperations<RecordingSink>;

const OperationCase kOperationCases[] = {
    {"MasterVolume",
     [](Ops& o) { return o.doMasterVolume(100); },
     {masterMessage(MasterMessage::Volume, 100)}},
    {"MasterBalance",
     [](Ops& o) { return o.doMasterBalance(30); },
     {masterMessage(MasterMessage::Balance, 30)}},
    // The signed semitone byte goes as it is; the engine reads its sign.
    {"MasterCoarseTune",
     [](Ops& o) { return o.doMasterCoarseTune(0xF4); },
     {masterMessage(MasterMessage::CoarseTune, 0xF4)}},
    {"ProgramChangeOnTheRhythmChannel",
     [](Ops& o) { return o.doProgramChange(9, 5); },
     {channelMessage(kProgramChange, 9, 5, 0)}},
    // Kel bank 2 is the melodic default, which mode 7 moves to pool A.
    {"ChangeBankFollowsTheBankMode",
     [](Ops& o) { return o.doChangeBank(3, 2); },
     {channelMessage(kControlChange, 3, kBankSelect, engine::kMelodicPoolABank)}},
    {"ChangeVolumeDoubles",
     [](Ops& o) { return o.doChangeVolume(2, 50); },
     {channelMessage(kControlChange, 2, kVolume, 100)}},
    {"ChangePanpotDoublesWithinSevenBits",
     [](Ops& o) { return o.doChangePanpot(2, 64); },
     {channelMessage(kControlChange, 2, kPan, 0)}},
    {"PitchBendDoublesIntoTheMsb",
     [](Ops& o) { return o.doPitchBend(1, 63); },
     {channelMessage(kPitchBend, 1, 0, 126)}},
    {"PitchBend2SendsLsbFirst",
     [](Ops& o) { return o.doPitchBend2(1, 0x40, 0x05); },
     {channelMessage(kPitchBend, 1, 0x05, 0x40)}},
    {"PitchBendRangeSetsRegisteredParameterZero",
     [](Ops& o) { return o.doPitchBendRange(4, 12); },
     {channelMessage(kControlChange, 4, kRpnMsb, 0),
      channelMessage(kControlChange, 4, kRpnLsb, kRpnBendRange),
      channelMessage(kControlChange, 4, kDataEntryMsb, 12),
      channelMessage(kControlChange, 4, kDataEntryLsb, 0)}},
    {"NoteOnDoublesTheVelocityThenMarks",
     [](Ops& o) { return o.doNoteOn(0, 60, 50); },
     {channelMessage(kNoteOn, 0, 60, 100), kNoteMark}},
    {"NoteOffThenMarks",
     [](Ops& o) { return o.doNoteOff(0, 60); },
     {channelMessage(kNoteOff, 0, 60, 0), kNoteMark}},
};

INSTANTIATE_TEST_SUITE_P(Operations, KelOperationsTest, ::testing::ValuesIn(kOperationCases),
                         [](const ::testing::TestParamInfo<OperationCase>& info) { return info.param.name; });

// Version 1.1 drops drum program changes (the channel is the byte's low nibble), the bend
// range and master balance, answering as the object answers an operation that changes nothing.
TEST(KelOperationsVersionTest, DroppedOperationsSendNothingAndAnswerIgnored) {
    RecordingSink sink;
    Ops operations(sink, kVersion11);
    EXPECT_EQ(operations.doProgramChange(9, 5), RecordingSink::kIgnored);
    EXPECT_EQ(operations.doProgramChange(0x19, 5), RecordingSink::kIgnored);
    EXPECT_EQ(operations.doPitchBendRange(0, 12), RecordingSink::kIgnored);
    EXPECT_EQ(operations.doMasterBalance(64), RecordingSink::kIgnored);
    EXPECT_TRUE(sink.sent.empty());

    EXPECT_EQ(operations.doProgramChange(8, 5), 1);
    EXPECT_EQ(operations.doChangeBank(0, 0), 1);
    EXPECT_EQ(sink.sent, (std::vector<Sent>{channelMessage(kProgramChange, 8, 5, 0),
                                            channelMessage(kControlChange, 0, kBankSelect, 124)}));
}

// A refused message makes the operation's answer 0; the rest of it is still sent.
TEST(KelOperationsVersionTest, RefusalsReachTheAnswer) {
    RecordingSink sink;
    Ops operations(sink, kEverything);
    sink.refused = 2;
    EXPECT_EQ(operations.doPitchBendRange(4, 12), 0);
    EXPECT_EQ(sink.sent.size(), 4u);

    sink.sent.clear();
    sink.refused = 0;
    EXPECT_EQ(operations.doNoteOn(0, 60, 50), 0);
    EXPECT_EQ(sink.sent, (std::vector<Sent>{channelMessage(kNoteOn, 0, 60, 100), kNoteMark}));
}

}  // namespace
}  // namespace kel::synth::test
