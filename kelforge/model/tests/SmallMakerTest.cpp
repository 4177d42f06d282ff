// The LED, vibration, loop, text and wipe makers: what they insert, the controls, jumps
// and text events they add to a generated file, and what they make of those events again.

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "MakerLayout.h"
#include "kelforge/KelDataLED.h"
#include "kelforge/KelDataLoop.h"
#include "kelforge/KelDataText.h"
#include "kelforge/KelDataVibrate.h"
#include "kelforge/KelDataWipe.h"
#include "kelforge/KelResourceMakerText.h"
#include "kelforge/ModelError.h"
#include "kelforge/ModelReporter.h"
#include "kelmodel/KelError.h"
#include "kelmodel/KelEventJump.h"
#include "kelmodel/KelEventLedCtrl.h"
#include "kelmodel/KelEventTextCtrl.h"
#include "kelmodel/KelEventTextPkt.h"
#include "kelmodel/KelEventVibCtrl.h"
#include "testsupport/KelFixture.h"

namespace kel::forge::test {
namespace {

using kel::model::KelEvent;
using kel::testsupport::KelFixture;

// (time, on, value) of every control of a kind.
template <typename Control>
std::vector<std::tuple<std::uint32_t, bool, int>> controls(const kel::model::KelFile& file) {
    // Tracks are walked one after another and events in stored order, with no sorting. The exact
    // comparisons in the tests therefore check the order of the controls as well as their values.
    std::vector<std::tuple<std::uint32_t, bool, int>> out;
    for (const auto& track : file.tracks)
        for (const auto& event : track)
            if (const auto* c = dynamic_cast<const Control*>(event.get())) {
                // The branch not taken is discarded when the template is instantiated, so a
                // control type needs only its own accessor: getColor for LED controls, getPattern
                // for the rest. A plain if would demand both from each type.
                if constexpr (std::is_same_v<Control, kel::model::KelEventLedCtrl>)
                    out.emplace_back(c->getTime(), c->isOn(), c->getColor());
                else
                    out.emplace_back(c->getTime(), c->isOn(), c->getPattern());
            }
    return out;
}

// (time, action) of every text control, and (time, text) of every text packet.
std::vector<std::pair<std::uint32_t, int>> textControls(const kel::model::KelFile& file) {
    // Only the first track is read, without checking that there is one. The file must hold a track
    // even where no control is expected, and a control on another track would go unnoticed.
    std::vector<std::pair<std::uint32_t, int>> out;
    for (const auto& event : file.tracks[0])
        if (const auto* c = dynamic_cast<const kel::model::KelEventTextCtrl*>(event.get()))
            out.emplace_back(c->getTime(), c->getAction());
    return out;
}

// The first resource ends at 1000. A start at 1050 or 1100 leaves a gap of 50 or 100 ms and the
// next on control simply takes over; 1110 leaves 110 ms, so an off control goes out at 1000. The
// last resource has no successor and gets its off control at 2000. Colours are sent as the code
// plus one: code 4 goes out as 5, code 9 as 10. An off control carries 0.
TEST(LedMaker, SendsAnOffControlOnlyWhereTheNextResourceLeavesAGapAbove100Ms) {
    using Controls = std::vector<std::tuple<std::uint32_t, bool, int>>;
    const struct {
        std::uint32_t secondStart;
        Controls expected;
    } cases[] = {
        {1050, {{0, true, 5}, {1050, true, 10}, {2000, false, 0}}},
        {1100, {{0, true, 5}, {1100, true, 10}, {2000, false, 0}}},
        {1110, {{0, true, 5}, {1000, false, 0}, {1110, true, 10}, {2000, false, 0}}},
    };
    for (const auto& c : cases) {
        MakerLayout f;
        f.put(kLed, word(4), 0, 1000);
        // The length shrinks as the start moves, so the second resource ends at 2000 in each case
        // and only the gap varies.
        f.put(kLed, word(9), c.secondStart, 2000 - c.secondStart);
        EXPECT_EQ(controls<kel::model::KelEventLedCtrl>(f.generate()), c.expected) << c.secondStart;
    }
}

// The first LED is ended at 500 by another on control, the second at 800 by an off control, and
// nothing covers 800 to 1500. The value carried by the off control makes no resource. The text at
// 3000 only keeps the file running past the last LED, which no control ends.
TEST(LedMaker, ImportsEachOnControlAsAResourceThatTheNextControlEnds) {
    MakerLayout f;
    f.open(KelFixture::placed(5, 30)
               .ledAt(0, true, 5)
               .ledAt(500, true, 2)
               .ledAt(800, false, 1)
               .ledAt(1500, true, 16)
               .textAt(3000, "end")
               .bytes());
    const auto leds = f.entriesOf(kLed);
    ASSERT_EQ(leds.size(), 3u);
    // Codes are the control values less one, the reverse of sending: 5 becomes 4, 2 becomes 1 and
    // 16 becomes 15.
    const std::tuple<std::uint32_t, std::uint32_t, int, std::string> expected[] = {
        {0, 500, 4, "Dark Red"}, {500, 800, 1, "Dark Blue"}, {1500, 3010, 15, "Bright White"}};
    for (std::size_t i = 0; i < 3; ++i) {
        const auto& [start, end, code, name] = expected[i];
        EXPECT_EQ(leds[i]->start, start);
        EXPECT_EQ(leds[i]->end, end) << "the last one lasts to the end of the file";
        EXPECT_EQ(leds[i]->length, end - start);
        EXPECT_TRUE(leds[i]->placed);
        EXPECT_EQ(leds[i]->name, name);
        EXPECT_EQ(dynamic_cast<const KelDataLED&>(*leds[i]->data).color, code);
    }
}

// Code 0 is named and sent as pattern 1, again one higher than stored. Unlike the LED's off
// control, which carries 0, this one repeats pattern 1 at 100 + 500 = 600 ms.
TEST(VibrationMaker, OffControlCarriesThePatternOfTheResourceItEnds) {
    MakerLayout f;
    const std::uint32_t id = f.put(kVibrate, word(0), 100, 500);
    EXPECT_EQ(f.layout->findPoolEntry(id).name, "Pattern 1");
    const std::vector<std::tuple<std::uint32_t, bool, int>> expected = {{100, true, 1}, {600, false, 1}};
    EXPECT_EQ(controls<kel::model::KelEventVibCtrl>(f.generate()), expected);
}

TEST(OnOffMakers, RefuseACodeNeverChosenAndAnOnControlWithoutValue) {
    const struct {
        int type;
        std::uint32_t error;
        int classByte;
    } cases[] = {{kLed, msg::kLedInvalidColor, 0xED}, {kVibrate, msg::kVibInvalidPattern, 0xEE}};
    for (const auto& c : cases) {
        MakerLayout f;
        const std::uint32_t id = f.put(c.type, word(0), 0, 500);
        // The resource is inserted with the valid code 0 and then changed in place, so the error
        // has to come from generating the file and not from the insertion.
        if (c.type == kLed)
            f.data<KelDataLED>(id).color = -1;
        else
            f.data<KelDataVibrate>(id).pattern = -1;
        Bytes out;
        try {
            f.layout->generateKelFile(out);
            ADD_FAILURE() << "a code of -1 was sent";
        } catch (const KelModelError& e) {
            EXPECT_EQ(e.messageId(), c.error);
        }

        // On flag with a value field that names no colour or pattern.
        const Bytes file = KelFixture().version(5, 30).track().control(0, 4, c.classByte, 0x60).bytes();
        // A fresh layout keeps the -1 left in the first one out of the import, so an error here
        // can only stem from the file. Both directions report the same message id.
        MakerLayout g;
        try {
            g.open(file);
            ADD_FAILURE() << "an on control without a value was taken";
        } catch (const KelModelError& e) {
            EXPECT_EQ(e.messageId(), c.error);
        }
    }
}

// The jump back carries the number of repeats after the first pass: a count of 3 is sent as 2, and
// 1 as 0. Counts 0 and 20 both become infinite loops. The -1 in those two rows is a filler that is
// never compared.
TEST(LoopMaker, SendsTheCountLessOneAndReadsItBackAsTheSameCount) {
    const struct {
        std::uint32_t count;
        const char* name;
        bool infinite;
        int repeat;
    } cases[] = {{3, "Loop 3 times", false, 2},
                 {1, "Loop 1 times", false, 0},
                 {15, "Loop 15 times", false, 14},
                 {0, "Infinite Loop", true, -1},
                 {20, "Infinite Loop", true, -1}};
    for (const auto& c : cases) {
        MakerLayout f;
        const std::uint32_t id = f.put(kLoops, word(c.count), 1000, 2000);
        EXPECT_EQ(f.layout->findPoolEntry(id).name, c.name);
        EXPECT_EQ(f.data<KelDataLoop>(id).infinite, c.infinite);
        Bytes bytes;
        f.layout->generateKelFile(bytes);
        kel::model::KelFile file;
        file.parse(bytes);
        // The getTime checks below rely on this step, which works out the event times from the
        // parsed tracks.
        kel::model::KelFile::computeEventTimes(file.tracks);
        std::vector<const kel::model::KelEventJump*> jumps;
        for (const auto& event : file.tracks[0])
            if (const auto* j = dynamic_cast<const kel::model::KelEventJump*>(event.get()))
                jumps.push_back(j);
        // Asserted rather than expected, because the lines below index both jumps. The first marks
        // the loop's start at 1000, the second jumps back at its end, 1000 + 2000 = 3000.
        ASSERT_EQ(jumps.size(), 2u) << c.count;
        EXPECT_EQ(jumps[0]->getTime(), 1000u);
        EXPECT_FALSE(jumps[0]->isJumpBack());
        EXPECT_EQ(jumps[1]->getTime(), 3000u);
        EXPECT_TRUE(jumps[1]->isJumpBack());
        EXPECT_EQ(jumps[1]->isInfinite(), c.infinite);
        if (!c.infinite) {
            EXPECT_EQ(jumps[1]->getRepeatCount(), c.repeat);
        }

        MakerLayout back;
        back.open(bytes);
        const auto loops = back.entriesOf(kLoops);
        ASSERT_EQ(loops.size(), 1u) << "a loop of count " << c.count << " was lost";
        EXPECT_EQ(loops[0]->start, 1000u);
        EXPECT_EQ(loops[0]->end, 3000u);
        EXPECT_EQ(loops[0]->name, c.name);
        const auto& loop = dynamic_cast<const KelDataLoop&>(*loops[0]->data);
        EXPECT_EQ(loop.infinite, c.infinite);
        // The count is compared for finite loops only: 20 was sent as infinite, so the file no
        // longer holds that number.
        if (!c.infinite) {
            EXPECT_EQ(loop.count, static_cast<std::int32_t>(c.count));
        }
    }
}

// Loop 1 opens at 100 and the only jump back, at 900, names id 2. The ids do not match, so loop 1
// is never closed and yields no resource. Just the stray jump back is logged; the loop left open
// is dropped without a message of its own.
TEST(LoopMaker, LogsAJumpBackOfAnotherIdAndDropsTheLoopLeftOpen) {
    auto jump = [](bool back, int id) {
        auto j = std::make_unique<kel::model::KelEventJump>();
        j->setJumpBack(back);
        j->setJumpId(id);
        if (back) j->setRepeatCount(1);
        return j;
    };
    MakerLayout f;
    f.open(KelFixture::placed(5, 30).eventAt(100, jump(false, 1)).eventAt(900, jump(true, 2)).bytes());
    EXPECT_TRUE(f.entriesOf(kLoops).empty());
    EXPECT_EQ(f.reporter.logs,
              std::vector<std::string>{"Jump Event ID 2 exists without a matching loop resource"});
}

TEST(LoopMaker, TakesNothingInVersionTwo) {
    MakerLayout f("0200");
    KelPlacementRecord record;
    // The flags say which fields of the record are given. Type and data are both marked here, and
    // 3 is a count that the round trip test above accepts, which leaves the version as the ground
    // for refusal.
    record.flags = KelPlacementRecord::kTypeSet | KelPlacementRecord::kDataSet;
    record.type = kLoops;
    record.data = word(3);
    std::vector<std::uint32_t> ids;
    KelLayoutOutputs out;
    try {
        f.layout->insertResources(record, ids, out);
        ADD_FAILURE() << "a loop was made for version 2.00";
    } catch (const KelModelError& e) {
        EXPECT_EQ(e.messageId(), msg::kNoContent);
    }
}

// Six packets make four texts. The one at 105 is 5 ms after the start and has the append flag, so
// it extends the text; the one at 2010 is exactly 10 ms on and still merges, but without the flag
// it replaces the text. 3020 is 20 ms after 3000 and starts anew.
TEST(TextMaker, MergesPacketsWithinTenMsOfTheTextsStart) {
    MakerLayout f;
    f.open(KelFixture::placed(5, 30)
               .textAt(100, "Hello, ", 1, 3)
               .textAt(105, "world", 3, 1, true)
               .textAt(2000, "replaced", 2, 2)
               .textAt(2010, "new", 2, 2)
               .textAt(3000, "x", 2, 2)
               .textAt(3020, "y", 2, 2)
               .bytes());
    const auto texts = f.entriesOf(kText);
    ASSERT_EQ(texts.size(), 4u);
    const auto& first = dynamic_cast<const KelDataText&>(*texts[0]->data);
    EXPECT_EQ(first.text, "Hello, world");
    // The name and both alignments come from the packet merged last, while the start stays that of
    // the first packet. The text lasts until the next one begins at 2000.
    EXPECT_EQ(texts[0]->name, "world");
    EXPECT_EQ(first.hAlign, 3);
    EXPECT_EQ(first.vAlign, 1);
    EXPECT_EQ(texts[0]->start, 100u);
    EXPECT_EQ(texts[0]->end, 2000u);
    const auto& second = dynamic_cast<const KelDataText&>(*texts[1]->data);
    EXPECT_EQ(second.text, "new") << "a packet without the append flag replaces the text";
    EXPECT_FALSE(second.append);
    EXPECT_EQ(texts[2]->start, 3000u);
    EXPECT_EQ(texts[3]->start, 3020u) << "a packet more than 10 ms after the start is a new text";
}

TEST(TextMaker, SendsAClearControlOnlyWhenTheNextTextStartsMoreThan10MsAfterTheEnd) {
    // The maker on its own: the layout's tick grid would not place a text 11 ms on.
    const auto textEntry = [](std::uint32_t start, std::uint32_t end, bool clear) {
        auto entry = std::make_unique<KelResourceInfo>();
        entry->type = kText;
        entry->start = start;
        entry->end = end;
        entry->length = end - start;
        auto data = std::make_unique<KelDataText>();
        data->text = "t";
        data->clearAtEnd = clear;
        entry->data = std::move(data);
        return entry;
    };
    // The first text ends at 1000. With the second at 1010 no clear control is sent; with it at
    // 1011 one goes out at 1000, as action 3. The second text does not clear itself, so its own
    // end adds nothing to the list.
    for (const std::uint32_t gap : {10u, 11u}) {
        KelMakerRegistry registry;
        KelResourceMakerText maker(registry);
        const auto first = textEntry(0, 1000, true);
        const auto second = textEntry(1000 + gap, 1500, false);
        kel::model::KelFile file;
        // The maker is handed plain pointers; the entries stay owned by first and second, which
        // must live through the call.
        maker.makeEvents({first.get(), second.get()}, KelWorkspaceSettings{}, file);
        std::vector<std::pair<std::uint32_t, int>> expected;
        if (gap == 11) expected.emplace_back(1000, 3);
        EXPECT_EQ(textControls(file), expected) << gap;
    }
}

// The clear at 700 ends the first text and sets its clear flag. "brief" is cleared after 5 ms,
// less than the 10 ms merge threshold, so it is logged and dropped. By 1500 no text is open, and
// that clear control is only logged.
TEST(TextMaker, ReadsAClearControlAsTheEndOfATextThatClearsItself) {
    MakerLayout f;
    f.open(KelFixture::placed(5, 30)
               .textAt(0, "shown")
               .textControlAt(700, 3)
               .textAt(1000, "brief")
               .textControlAt(1005, 3)
               .textControlAt(1500, 3)
               .bytes());
    const auto texts = f.entriesOf(kText);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0]->end, 700u);
    EXPECT_TRUE(dynamic_cast<const KelDataText&>(*texts[0]->data).clearAtEnd);
    const std::vector<std::string> logs = {"Text Resource 2 was not active for at least the merge threshold",
                                           "Clear event without a text packet"};
    EXPECT_EQ(f.reporter.logs, logs);
}

// Actions 2 and 1 are display off and on. Neither ends a text: the first one runs on past 300 and
// 4000 until the second begins at 5000.
TEST(TextMaker, LogsEachDisplayControlItLeavesOutAndKeepsTheTextsAroundIt) {
    MakerLayout f;
    f.open(KelFixture::placed(5, 30)
               .textAt(0, "first")
               .textControlAt(300, 2)
               .textControlAt(4000, 1)
               .textAt(5000, "second")
               .bytes());
    const auto texts = f.entriesOf(kText);
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0]->start, 0u);
    EXPECT_EQ(texts[0]->end, 5000u);
    EXPECT_EQ(texts[1]->start, 5000u);
    const std::vector<std::string> logs = {
        "KelResourceMakerText::makeResources> display off at 300 ms: no resource type holds display on or "
        "off, the control was dropped",
        "KelResourceMakerText::makeResources> display on at 4000 ms: no resource type holds display on or "
        "off, the control was dropped"};
    EXPECT_EQ(f.reporter.logs, logs);
}

TEST(TextMaker, RefusesAPacketWithoutAlignment) {
    // The first payload byte: horizontal code in bits 5-3, vertical in bits 2-0, 0-2 each.
    const std::pair<std::uint8_t, std::uint32_t> cases[] = {{0x3A, msg::kTextBadHorizAlign},
                                                            {0x07, msg::kTextBadVertAlign}};
    // Each byte breaks one code and keeps the other valid, so the message id shows which check
    // failed. 0x3A is 111 010 in its low six bits, horizontal 7 and vertical 2; 0x07 is 000 111,
    // horizontal 0 and vertical 7.
    for (const auto& [head, error] : cases) {
        const Bytes file = KelFixture().version(5, 30).track().packet(0, 4, 0xF2, {head, 'h', 'i'}).bytes();
        MakerLayout f;
        try {
            f.open(file);
            ADD_FAILURE() << "a packet without alignment was taken";
        } catch (const KelModelError& e) {
            EXPECT_EQ(e.messageId(), error);
        }
    }
}

// Value 1 is sent as action 4 and value 2 as action 5. Value 3 is both, at the same time and with
// 5 first.
TEST(WipeMaker, SendsThreeAsActionsFiveAndFourAndReadsThemBackAsOneWipe) {
    const struct {
        std::uint32_t value;
        std::vector<std::pair<std::uint32_t, int>> actions;
    } cases[] = {{1, {{500, 4}}}, {2, {{500, 5}}}, {3, {{500, 5}, {500, 4}}}};
    for (const auto& c : cases) {
        MakerLayout f;
        const std::uint32_t id = f.put(kWipe, word(c.value), 500, 0);
        EXPECT_EQ(f.layout->findPoolEntry(id).name, std::to_string(c.value));
        Bytes bytes;
        f.layout->generateKelFile(bytes);
        kel::model::KelFile file;
        file.parse(bytes);
        kel::model::KelFile::computeEventTimes(file.tracks);
        EXPECT_EQ(textControls(file), c.actions);

        MakerLayout back;
        back.open(bytes);
        const auto wipes = back.entriesOf(kWipe);
        // For value 3 this shows that the two controls at 500 are joined again; read one by one
        // they would give two wipes, of 2 and 1.
        ASSERT_EQ(wipes.size(), 1u);
        EXPECT_EQ(wipes[0]->name, std::to_string(c.value));
        EXPECT_EQ(wipes[0]->start, 500u);
        EXPECT_EQ(wipes[0]->length, 0u);
        EXPECT_EQ(dynamic_cast<const KelDataWipe&>(*wipes[0]->data).byteCount,
                  static_cast<std::int32_t>(c.value));
    }
}

TEST(WipeMaker, SendsNothingForAValueBelowOne) {
    MakerLayout f;
    const std::uint32_t id = f.put(kWipe, word(1), 500, 0);
    // Set directly, after an insertion with a valid value. A negative number still has bits set,
    // and the lowest bit of -3 is one of them, so testing bits without checking the range first
    // would send a control.
    f.data<KelDataWipe>(id).byteCount = -3;
    EXPECT_TRUE(textControls(f.generate()).empty());
}

// Bytes given with the text type become a text named after its content, with both alignments set
// to 2.
TEST(TextMaker, TakesTypedTextsAndWipesButNotUntypedBytes) {
    MakerLayout f;
    const std::uint32_t text = f.insert(kText, Bytes{'h', 'i'});
    EXPECT_EQ(f.layout->findPoolEntry(text).name, "hi");
    EXPECT_EQ(f.data<KelDataText>(text).hAlign, 2);
    EXPECT_EQ(f.data<KelDataText>(text).vAlign, 2);

    // The type flag is left out, so the maker has only the bytes to go by and does not take them
    // for a text, readable as they are.
    KelPlacementRecord untyped;
    untyped.flags = KelPlacementRecord::kDataSet;
    untyped.data = {'n', 'o', 't', ' ', 'm', 'e', 'd', 'i', 'a'};
    std::vector<std::uint32_t> ids;
    KelLayoutOutputs out;
    try {
        f.layout->insertResources(untyped, ids, out);
        ADD_FAILURE() << "untyped bytes became a text";
    } catch (const KelModelError& e) {
        EXPECT_EQ(e.messageId(), msg::kNoContent);
    }

    // A record with just an id asks for a copy of that pool entry. The copy gets a new id and a
    // data object of its own, so editing one text leaves the other alone.
    KelPlacementRecord copy;
    copy.flags = KelPlacementRecord::kIdSet;
    copy.id = text;
    f.layout->insertResources(copy, ids, out);
    // The same vector went into the refused call, so a size of one also shows that no id from that
    // call remains in it.
    ASSERT_EQ(ids.size(), 1u);
    EXPECT_NE(ids[0], text);
    EXPECT_EQ(f.data<KelDataText>(ids[0]).text, "hi");
    EXPECT_NE(&f.data<KelDataText>(ids[0]), &f.data<KelDataText>(text));
}

}  // namespace
}  // namespace kel::forge::test
