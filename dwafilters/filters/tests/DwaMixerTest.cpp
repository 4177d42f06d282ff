// The speech mixer: each splice case with its stamps, random streams cut anywhere, StopStream,
// the type every pin shares, a second run, processing errors, and its settings page.

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "DwaMixerPropPage.h"
#include "MixerSplice.h"
#include "base/LogSink.h"
#include "com/Bstr.h"
#include "com/TaskMemory.h"
#include "graph/Guids.h"

namespace dwatest {
namespace {

using namespace kel::base;
using namespace kel::graph;
using kel::dwafilters::DwaMixer;

// Feeds packets of 35 bytes and 200,000 time units (20 ms) into the two inputs of the mixer and
// compares what reaches the sink. Packets are built from an input's tag and a running number, so a
// byte comparison shows a lost, repeated or misplaced one. MixChain builds the graph; a test then
// calls run, pushes from its own thread and reads the sink straight away, so it counts on delivery
// being finished when push returns. Tests that create a mixer or a property page by hand pair
// AddRef with Release.
constexpr REFERENCE_TIME kPacket = 200'000;

constexpr uint8_t kO = 0x00;
constexpr uint8_t kI = 0x80;

// outAfter is a running total over both inputs, not the number the step adds: with insert point
// 10, 50 Original packets give 10, and 5 Insert packets after them give 15.
struct Step {
    int input;        // 0 Original, 1 Insert
    int count;        // packets, the next ones of that input; -1: end of stream
    size_t outAfter;  // packets at the sink after the step
};

// from counts within one input, so {kO, 10, 40} stands for the Original's packets 10 to 49,
// wherever they land in the output.
struct PacketRun {
    uint8_t tag;
    int from;
    int count;
};

// The counts in expected must add up to the last outAfter, as in 10 + 10 + 40 = 60, because an
// ended mix holds nothing back.
struct SpliceCase {
    const char* name;
    uint32_t insertPoint;
    std::vector<Step> steps;
    std::vector<PacketRun> expected;
};

// The division drops a partial packet, so this count alone would not show a torn one; the
// comparison of the whole byte stream does.
size_t packetsOut(const Chain& chain) {
    return chain.bytes().size() / 35;
}

TEST(DwaMixer, SplicesTheInsertStreamAtTheInsertPointWhateverArrivesFirst) {
    const SpliceCase cases[] = {
        {"insert point 0: Original waits for the Insert's end",
         0,
         {{0, 20, 0}, {1, 5, 5}, {1, -1, 25}, {0, -1, 25}},
         {{kI, 0, 5}, {kO, 0, 20}}},
        {"Original first: 10 go out, 40 wait for the Insert's end",
         10,
         {{0, 50, 10}, {1, 5, 15}, {1, 5, 20}, {1, -1, 60}, {0, -1, 60}},
         {{kO, 0, 10}, {kI, 0, 10}, {kO, 10, 40}}},
        {"Insert first: it waits until the Original reaches the insert point",
         10,
         {{1, 5, 0}, {1, 5, 0}, {0, 8, 8}, {0, 4, 20}, {1, -1, 22}, {0, 3, 25}, {0, -1, 25}},
         {{kO, 0, 10}, {kI, 0, 10}, {kO, 10, 5}}},
        {"Original ends before the insert point: the Insert follows at its end",
         30,
         {{0, 10, 10}, {0, -1, 10}, {1, 5, 10}, {1, -1, 15}},
         {{kO, 0, 10}, {kI, 0, 5}}},
        {"Insert ends before the Original reaches the insert point",
         10,
         {{1, 5, 0}, {1, -1, 0}, {0, 20, 25}, {0, -1, 25}},
         {{kO, 0, 10}, {kI, 0, 5}, {kO, 10, 10}}},
    };
    for (const SpliceCase& c : cases) {
        SCOPED_TRACE(c.name);
        MixChain chain(c.insertPoint);
        ASSERT_EQ(chain.results[2], S_OK);
        ASSERT_EQ(chain.run(), S_OK);
        // The next packet number of each input. It carries on from step to step, so two pushes of
        // 5 Insert packets are numbered 0 to 4 and 5 to 9.
        int next[2] = {0, 0};
        for (const Step& step : c.steps) {
            if (step.count < 0) {
                EXPECT_EQ(chain.source(step.input).endOfStream(), S_OK);
            } else {
                const uint8_t tag = step.input == 0 ? kO : kI;
                EXPECT_EQ(chain.source(step.input).push(tagged(tag, next[step.input], step.count), nullptr),
                          S_OK);
                next[step.input] += step.count;
            }
            // Read without waiting. In the Insert-first case the push of 4 lifts the count from 8
            // to 20: two Original packets reach the insert point, the 10 waiting Insert packets
            // follow, and the other two Original packets are held.
            EXPECT_EQ(packetsOut(chain), step.outAfter);
        }
        Bytes expected;
        for (const PacketRun& r : c.expected) {
            const Bytes b = tagged(r.tag, r.from, r.count);
            expected.insert(expected.end(), b.begin(), b.end());
        }
        EXPECT_EQ(chain.bytes(), expected);
        // Stamps must join without a gap or overlap across the splice, whichever input a sample
        // came from, so each start is compared with the stop before it.
        REFERENCE_TIME t = 0;
        for (const auto& s : chain.sink->samples()) {
            EXPECT_EQ(s.start, t);
            EXPECT_EQ(s.stop, t + static_cast<REFERENCE_TIME>(s.bytes.size() / 35) * kPacket);
            // A sample holds at most 50 packets, which is one second or 1,750 bytes.
            EXPECT_LE(s.bytes.size(), 50u * 35);
            t = s.stop;
        }
        EXPECT_TRUE(chain.ended(0));
    }
}

TEST(DwaMixer, TheFirstPacketsBeforeTheInsertPointAreStampedFromZero) {
    MixChain chain(10);
    ASSERT_EQ(chain.run(), S_OK);
    ASSERT_EQ(chain.original->push(tagged(kO, 0, 50), nullptr), S_OK);
    // Of the 50 packets only the 10 before the insert point are out, in one sample: 10 * 200,000 =
    // 2,000,000. The other 40 wait for the Insert's end.
    const auto samples = chain.sink->samples();
    ASSERT_EQ(samples.size(), 1u);
    EXPECT_EQ(samples[0].start, 0);
    EXPECT_EQ(samples[0].stop, 2'000'000);
}

// A delivery downstream refuses goes back to the input with its code, and its packets are not
// counted: the next ones are stamped from what downstream took.
TEST(DwaMixer, ARefusedDeliveryReachesTheInputAndIsNotCounted) {
    // S_FALSE is a success code, so a check for failure alone would take that refusal for a
    // delivery and count its packets.
    for (const HRESULT refusal : {E_FAIL, S_FALSE}) {
        MixChain chain(10);
        ASSERT_EQ(chain.run(), S_OK);
        chain.sink->refuseSamples(refusal);
        EXPECT_EQ(chain.original->push(tagged(kO, 0, 5), nullptr), refusal);
        chain.sink->refuseSamples(S_OK);
        // The two pushes make 10 packets, no more than the insert point, so nothing is held back
        // whether or not the refused ones count towards it.
        ASSERT_EQ(chain.original->push(tagged(kO, 5, 5), nullptr), S_OK);
        const auto samples = chain.sink->samples();
        ASSERT_EQ(samples.size(), 1u);
        EXPECT_EQ(samples[0].start, 0);
        EXPECT_EQ(samples[0].stop, 5 * kPacket);
    }
}

TEST(DwaMixer, RandomStreamsCutAnywhereSpliceByteForByte) {
    // The fixed seed gives the same 60 streams on each run of the test, so the round number in a
    // failure message is enough to repeat it.
    std::mt19937 random(50);
    for (int round = 0; round < 60; ++round) {
        Bytes seed(600);
        for (auto& b : seed) b = static_cast<uint8_t>(random());
        // An empty string means the splice matched; otherwise the text describes the difference
        // and becomes part of the failure message.
        EXPECT_EQ(checkRandomSplice(seed.data(), seed.size()), "") << "round " << round;
    }
}

TEST(DwaMixer, StopStreamEndsAnInputAtOnce) {
    MixChain chain(0);
    ASSERT_EQ(chain.run(), S_OK);
    EXPECT_EQ(chain.mixer->StopStream(2), E_INVALIDARG);
    // With insert point 0 the Original is held until the Insert ends. Stopping input 1 counts as
    // that end and releases the five packets before StopStream returns.
    ASSERT_EQ(chain.original->push(tagged(kO, 0, 5), nullptr), S_OK);
    EXPECT_EQ(packetsOut(chain), 0u);
    EXPECT_EQ(chain.mixer->StopStream(1), S_OK);
    EXPECT_EQ(chain.bytes(), tagged(kO, 0, 5));
    // An ended input takes nothing more.
    EXPECT_EQ(chain.insert->push(tagged(kI, 0, 1), nullptr), S_FALSE);
    // The output ends once both inputs have ended, here through StopStream alone, without an end
    // of stream from either source.
    EXPECT_EQ(chain.mixer->StopStream(0), S_OK);
    EXPECT_TRUE(chain.ended(0));
}

TEST(DwaMixer, EveryPinCarriesTheTypeOfTheFirstConnection) {
    // The two inputs are offered types that differ in their mode. The first to connect wins, the
    // second is refused, and the output still connects with the first one's type.
    MixChain chain(0, packetType(kel::dwaformat::kModeVariable), packetType(kel::dwaformat::kModeFixedFull));
    EXPECT_EQ(chain.results[0], S_OK);
    EXPECT_EQ(chain.results[1], VFW_E_TYPE_NOT_ACCEPTED);
    EXPECT_EQ(chain.results[2], S_OK);
    MediaType proposed;
    EXPECT_EQ(chain.mixer->GetPin(2)->GetMediaType(0, &proposed), S_OK);
    EXPECT_EQ(proposed, packetType(kel::dwaformat::kModeVariable));
    EXPECT_EQ(chain.mixer->GetPin(2)->GetMediaType(1, &proposed), VFW_S_NO_MORE_ITEMS);

    // A lone mixer proposes nothing and takes no type without a codec or a format block.
    auto* lone = new DwaMixer();
    lone->AddRef();
    EXPECT_EQ(lone->GetPin(0)->GetMediaType(0, &proposed), E_UNEXPECTED);
    EXPECT_EQ(lone->checkType(packetType(kel::dwaformat::kModeVariable, Bytes(4, 0))),
              VFW_E_TYPE_NOT_ACCEPTED);
    EXPECT_EQ(lone->checkType(pcmType()), VFW_E_TYPE_NOT_ACCEPTED);
    lone->Release();
}

TEST(DwaMixer, ASecondRunStartsAtZeroWithNothingOfTheFirst) {
    // With insert point 2 the first run leaves packets 2 to 4 waiting when the graph stops. They
    // must be dropped, or they would show up in the second run.
    MixChain chain(2);
    ASSERT_EQ(chain.run(), S_OK);
    ASSERT_EQ(chain.original->push(tagged(kO, 0, 5), nullptr), S_OK);
    EXPECT_EQ(packetsOut(chain), 2u);  // three wait for the Insert
    chain.graph->Stop();
    chain.sink->clear();
    ASSERT_EQ(chain.run(), S_OK);
    // Numbers from 10 tell this run's packets from the first run's. Two go out at once and the
    // third when the Insert ends, so the packet count has to start again from 0 as well.
    ASSERT_EQ(chain.original->push(tagged(kO, 10, 3), nullptr), S_OK);
    ASSERT_EQ(chain.insert->endOfStream(), S_OK);
    EXPECT_EQ(chain.bytes(), tagged(kO, 10, 3));
    ASSERT_FALSE(chain.sink->samples().empty());
    EXPECT_EQ(chain.sink->samples()[0].start, 0);
}

TEST(DwaMixer, APacketTooLargeToMeasureIsReportedOnceAndStopsTheMix) {
    // The text of the error goes either into an event or into the log, never both; the abort event
    // comes in both modes.
    for (const bool events : {true, false}) {
        SCOPED_TRACE(events ? "events" : "log");
        MixChain chain(0);
        chain.mixer->put_ErrorEvents(events ? -1 : 0);
        ASSERT_EQ(chain.run(), S_OK);
        std::vector<std::string> warnings;
        // The sink captures warnings by reference, so the former sink has to be back in place
        // before that vector goes out of scope.
        const LogSink before = setLogSink([&](std::string_view w) { warnings.emplace_back(w); });
        ASSERT_EQ(chain.insert->push(tagged(kI, 0, 3), nullptr), S_OK);
        // Bytes that are no rate byte ride with the packet after them: 2,000 of them outgrow the buffer.
        Bytes junk(2000, 0xEE);
        const Bytes p = tagged(kI, 3, 1);
        junk.insert(junk.end(), p.begin(), p.end());
        // The 2,000 stray bytes and the 35 of the packet count as one packet of 2,035 bytes.
        EXPECT_EQ(chain.insert->push(junk, nullptr), E_FAIL);
        // After the error neither input takes anything more, and these two pushes must not add a
        // second report.
        EXPECT_EQ(chain.insert->push(tagged(kI, 4, 1), nullptr), S_FALSE);
        EXPECT_EQ(chain.original->push(tagged(kO, 0, 1), nullptr), S_FALSE);
        setLogSink(before);
        EXPECT_EQ(chain.bytes(), tagged(kI, 0, 3));

        LONG code = 0;
        LONG_PTR p1 = 0, p2 = 0;
        int users = 0, aborts = 0;
        // A timeout of 0 drains what is already queued and does not wait for more.
        while (chain.graph->GetEvent(&code, &p1, &p2, 0) == S_OK) {
            if (code == EC_USER) {
                ++users;
                // The receiver of this event owns the block and the string in it. Both are freed
                // here, and the continue skips FreeEventParams.
                auto* block = reinterpret_cast<kel::dwafilters::DwaErrorEvent*>(p1);
                EXPECT_EQ(kel::com::bstrView(block->text), u"packet larger than the output buffer");
                EXPECT_EQ(block->processed, 3u);
                kel::com::SysFreeString(block->text);
                kel::com::CoTaskMemFree(block);
                continue;
            }
            if (code == EC_ERRORABORT) ++aborts;
            chain.graph->FreeEventParams(code, p1, p2);
        }
        EXPECT_EQ(users, events ? 1 : 0);
        EXPECT_EQ(aborts, 1);
        EXPECT_EQ(warnings,
                  events ? std::vector<std::string>{}
                         : std::vector<std::string>{
                               "Error encountered by DWA mixer: packet larger than the output buffer"});
    }
}

TEST(DwaMixerPropPage, ShowsTheInsertPointAndPutsTheNumberTheFieldLeadsWith) {
    struct Case {
        const char* text;
        ULONG put;  // 7: unchanged
    };
    // Leading blanks are skipped and text after the digits is ignored. 4294967295 is the largest
    // 32-bit value; one more, a sign or no digits leaves the 7 set before.
    const Case cases[] = {{"12ab", 12},      {"ab", 7}, {"  40", 40}, {"4294967295", 4294967295u},
                          {"4294967296", 7}, {"-3", 7}, {"", 7}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        auto* mixer = new DwaMixer();
        mixer->AddRef();
        mixer->put_InsertPoint(7);
        auto* page = new kel::dwafilters::DwaMixerPropPage();
        page->AddRef();
        auto* site = new CountingSite();
        site->AddRef();
        page->SetPageSite(site);
        kel::com::IUnknown* object = static_cast<IBaseFilter*>(mixer);
        ASSERT_EQ(page->SetObjects(1, &object), S_OK);
        ASSERT_EQ(page->Activate(), S_OK);
        // Filling the field on Activate must not count as an edit, so the page stays clean and the
        // site hears nothing until the text is changed.
        EXPECT_EQ(page->insertPointText(), "7");
        EXPECT_EQ(page->IsPageDirty(), S_FALSE);
        EXPECT_TRUE(site->changes.empty());
        page->setInsertPointText(c.text);
        EXPECT_EQ(page->IsPageDirty(), S_OK);
        EXPECT_FALSE(site->changes.empty());
        // Apply succeeds even for text that gives no number; the mixer then keeps its insert
        // point.
        EXPECT_EQ(page->Apply(), S_OK);
        ULONG point = 0;
        mixer->get_InsertPoint(&point);
        EXPECT_EQ(point, c.put);
        // Makes the page let go of the mixer before the references are given up.
        page->SetObjects(0, nullptr);
        page->Release();
        site->Release();
        mixer->Release();
    }
}

}  // namespace
}  // namespace dwatest
