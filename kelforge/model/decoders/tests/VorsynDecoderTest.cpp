// The synthesizer decoder over the fake engine libraries: loading, the events as the engine gets
// them (with the frame position each call comes at), windows and the sample conversion.
#include <gtest/gtest.h>

#include <climits>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "FakeEngine.h"
#include "VorsynModel.h"
#include "kelforgedecoders/KelEngineLibraries.h"
#include "kelforgedecoders/KelVorsynDecoder.h"
#include "kelmodel/KelEventAnimPkt.h"
#include "kelmodel/KelHeaderPoly.h"

namespace vorsyn_decoder_test {

using namespace kel::forge;
using namespace kel::forge::test;
using kel::base::DynamicLibrary;

namespace {

// The variant becomes part of the file name: "_noget" gives liborgelfake_noget.so, and an empty
// one the complete fake engine.
std::string fakeLibrary(const std::string& variant = "") {
    return std::string(KEL_FAKE_ENGINE_DIR) + "/liborgelfake" + variant + ".so";
}

// Searches the process's own memory map (Linux), which shows whether a library is really loaded,
// whatever the decoder says. The path includes ".so", so looking for the plain fake does not match
// one of its variants.
bool mapped(const std::string& path) {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line))
        if (line.find(path) != std::string::npos) return true;
    return false;
}

// The fake engine: 8000 Hz and 64-sample frames, so a 10-ms tick is 80 samples.
class VorsynDecoder : public ::testing::Test {
protected:
    // Text 2 of the format is the library name that configure hands to the opener.
    VorsynDecoder() { format.texts[2] = "orgel22.dll"; }

    // The decoder gets an opener that notes the name asked for and then loads the fake, whatever
    // the name was. The lambda holds this, so a decoder made here must not outlive the fixture;
    // the variant is copied into it.
    std::unique_ptr<KelVorsynDecoder> makeDecoder(const std::string& variant = "") {
        return std::make_unique<KelVorsynDecoder>([this, variant](const std::string& name) {
            opened.push_back(name);
            return DynamicLibrary::load(fakeLibrary(variant));
        });
    }

    // Usable only while an engine is loaded, that is between a successful configure and release.
    // Replacing the decoder also ends the use of a reference obtained here, so the tests call this
    // afresh.
    FakeEngine& fake() { return *static_cast<FakeEngine*>(decoder->engine()); }

    // Returns nothing because ASSERT_NE can only be used in a void function. Tests call it after
    // writing their events, since a model without notes loads no engine.
    void configure() {
        decoder->configure(*model, format);
        ASSERT_NE(decoder->engine(), nullptr);
    }

    // Decodes [start, end) in milliseconds and returns the newest chunk. The chunks collect in out
    // from call to call, so this is only for windows that add one; tests that expect none call
    // decode themselves.
    const KelPcmChunk& window(double start, double end, int percent = 100, double change = 0.0) {
        decoder->decode({out, *model, format, percent, change, start, end});
        return *out.chunks.back();
    }

    // The engine position of the first call of op that matches the arguments given (-1 any).
    std::int64_t positionOf(const std::string& op, int a = -1, int b = -1) {
        // Negative arguments match anything, so a call whose argument really is negative cannot be
        // picked out this way.
        for (const FakeCall& call : fake().calls)
            if (call.op == op && (a < 0 || call.a == a) && (b < 0 || call.b == b))
                return static_cast<std::int64_t>(call.position);
        // No call has a negative position, so a call that never came fails the comparison with the
        // expected sample.
        return -1;
    }

    // The engine position at which an event of sample time x is dispatched: at the end of the
    // frame that x falls in, or of the first frame for time 0 (a tick that starts on a frame's
    // end is taken at that end).
    static std::int64_t frameAfter(std::int64_t x) { return x == 0 ? 64 : 64 * ((x + 63) / 64); }

    std::unique_ptr<kel::model::KelFile> model = emptyModel(4);
    KelDecoderFormat format;
    // Collects the chunks of all windows of one test, so some tests count them.
    KelSynthRenderInfo out;
    std::vector<std::string> opened;
    // Declared last and so destroyed first, while the list its opener writes to still exists.
    std::unique_ptr<KelVorsynDecoder> decoder = makeDecoder();
};

TEST_F(VorsynDecoder, AModelWithoutNotesLoadsNothing) {
    TrackWriter(model->tracks[0]).after(0, masterVolume(100)).after(5, change(kVolume, 0, 40));
    // Values that configure has to overwrite with 0; starting from 0 would not show whether it
    // did.
    format.samplingRate = 44100;
    format.channels = 6;
    decoder->configure(*model, format);
    EXPECT_TRUE(opened.empty());
    EXPECT_EQ(decoder->engine(), nullptr);
    EXPECT_EQ(format.samplingRate, 0);
    EXPECT_EQ(format.channels, 0);
    decoder->decode({out, *model, format, 100, 0.0, 0.0, 500.0});
    EXPECT_TRUE(out.chunks.empty());
    // Without an engine, reset still has to be callable and return 0.
    EXPECT_EQ(decoder->reset(), 0);
}

TEST_F(VorsynDecoder, LoadsTheListedEngineAndGivesItBack) {
    // The one note is on track 2, so the search for notes has to look beyond the first track.
    TrackWriter(model->tracks[2]).after(3, note(0, 10, 4));
    auto poly = std::make_unique<kel::model::KelHeaderPoly>();
    // The mode has to reach the engine unchanged, as the second argument of the one
    // setPolyphonyMode call checked below.
    poly->setMode(3);
    model->subchunks.push_back(std::move(poly));
    configure();
    EXPECT_EQ(opened, std::vector<std::string>{"orgel22.dll"});
    EXPECT_EQ(format.samplingRate, 8000);
    EXPECT_EQ(format.channels, 2);
    EXPECT_EQ(fake().callsOf("setPolyphonyMode"), (std::vector<FakeCall>{{"setPolyphonyMode", 0, 3}}));
    EXPECT_TRUE(mapped(fakeLibrary()));
    // Release has to drop the engine and also the last hold on its library; the map check sees a
    // handle that was kept.
    decoder->release();
    EXPECT_EQ(decoder->engine(), nullptr);
    EXPECT_FALSE(mapped(fakeLibrary()));
}

TEST_F(VorsynDecoder, RefusesLibrariesItCannotUse) {
    TrackWriter(model->tracks[0]).after(0, note(0, 10, 4));
    struct Case {
        std::string name;
        std::string variant;
        const char* error;
        bool opens;
    };
    // The first four names must be turned down before the opener is called, so nothing is opened
    // for a path, a foreign library or an empty name. The last three carry a listed name, so the
    // opener runs and the failure comes from loading the library or from its entry points.
    const Case cases[] = {
        {"/tmp/liborgel22.so", "", KelVorsynDecoder::kCannotLoadLibrary, false},
        {"libc.so.6", "", KelVorsynDecoder::kCannotLoadLibrary, false},
        {"../orgel22.dll", "", KelVorsynDecoder::kCannotLoadLibrary, false},
        {"", "", KelVorsynDecoder::kCannotLoadLibrary, false},
        {"orgel41.dll", "_missing", KelVorsynDecoder::kCannotLoadLibrary, true},
        {"orgel41.dll", "_noget", KelVorsynDecoder::kCannotGetEntry, true},
        {"orgel41.dll", "_nofree", KelVorsynDecoder::kCannotGetEntry, true},
    };
    for (const Case& c : cases) {
        opened.clear();
        decoder = makeDecoder(c.variant);
        format.texts[2] = c.name;
        try {
            decoder->configure(*model, format);
            ADD_FAILURE() << c.name << c.variant << " was accepted";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), c.error) << c.name << c.variant;
        }
        EXPECT_EQ(opened.empty(), !c.opens) << c.name;
        EXPECT_EQ(decoder->engine(), nullptr);
        // Libraries that loaded but lack an entry point must be unloaded again before the
        // exception leaves configure.
        EXPECT_FALSE(mapped(fakeLibrary(c.variant))) << c.variant << " stays loaded";
        // After a failed configure, decode must add no chunk and not reach for an engine.
        decoder->decode({out, *model, format, 100, 0.0, 0.0, 500.0});
        EXPECT_TRUE(out.chunks.empty());
    }
}

// A listed name becomes "lib", its stem and ".so" in the library directory. The match is exact:
// another case, a missing ".dll", a path in front or the name of the file itself all give an empty
// path and no library.
TEST(VorsynEngineLibraries, OnlyListedNamesHaveAFile) {
    EXPECT_EQ(engineLibraryPath("orgel22.dll"), DynamicLibrary::libraryDirectory() / "liborgel22.so");
    EXPECT_EQ(engineLibraryPath("orgel41.dll"), DynamicLibrary::libraryDirectory() / "liborgel41.so");
    for (const char* name :
         {"orgel22", "orgel99.dll", "/usr/lib/orgel22.dll", "ORGEL22.DLL", "liborgel22.so"}) {
        EXPECT_TRUE(engineLibraryPath(name).empty()) << name;
        EXPECT_EQ(openEngineLibrary(name), nullptr) << name;
    }
    EXPECT_STREQ(findEngineLibrary(5, 30), "orgel41.dll");
    EXPECT_EQ(findEngineLibrary(9, 9), nullptr);
}

TEST_F(VorsynDecoder, AnEventAtTickZeroComesAfterTheFirstFrame) {
    TrackWriter(model->tracks[0]).after(0, note(0, 10, 4));
    configure();
    window(0.0, 100.0);
    const auto& calls = fake().calls;
    // Both start at calls.size(), which stands for "not found" and makes the ASSERT_LT below fail
    // if no note came.
    std::size_t firstSynth = calls.size(), noteOn = calls.size();
    for (std::size_t i = 0; i < calls.size(); ++i) {
        // Keeps the first synthesize but the last doNoteOn; with a single note in the model the
        // latter is the only one.
        if (calls[i].op == "synthesize" && firstSynth == calls.size()) firstSynth = i;
        if (calls[i].op == "doNoteOn") noteOn = i;
    }
    ASSERT_LT(noteOn, calls.size());
    EXPECT_LT(firstSynth, noteOn);
    EXPECT_EQ(calls[noteOn].position, 64u);
    // Sixteen banks set to 0 before any sound.
    EXPECT_EQ(fake().callsOf("doChangeBank").size(), 16u);
    // Position 0 for the last of the sixteen channels means that no sample had been rendered yet.
    EXPECT_EQ(positionOf("doChangeBank", 15, 0), 0);
}

TEST_F(VorsynDecoder, TicksLastTenMillisecondsUntilTheFirstTimingEvent) {
    TrackWriter(model->tracks[0])
        .after(0, note(0, 10, 1))
        .after(100, note(0, 11, 1))   // 1000 ms
        .after(1, timing(48, 250))    // 5-ms ticks from 1010 ms
        .after(100, note(0, 12, 1));  // 1510 ms
    configure();
    window(0.0, 2000.0);
    // The engine's key is the note's key plus 45. The note of tick 0 comes at 64, the end of the
    // first frame.
    EXPECT_EQ(positionOf("doNoteOn", 0, 10 + 45), 64);
    // Tick 100 at 80 samples is sample 8000, which is exactly 125 frames, so no rounding up takes
    // place.
    EXPECT_EQ(positionOf("doNoteOn", 0, 11 + 45), frameAfter(8000));
    // The timing event's own tick keeps the length it began with; 40-sample ticks come with the
    // next frame.
    EXPECT_EQ(positionOf("doNoteOn", 0, 12 + 45), frameAfter(8080 + 80 + 99 * 40));
    // A tick is 80 samples, then 40: gate 1 ends the first note at tick 1.
    EXPECT_EQ(positionOf("doNoteOff", 0, 10 + 45), frameAfter(80));
}

// A note struck again while it still sounds only moves its end, earlier or later, without a second
// note-on. Once it has ended, the same key starts a new note.
TEST_F(VorsynDecoder, NotesStruckAgainAndGates) {
    struct Case {
        const char* name;
        int firstGate;
        int againAt;
        int againGate;
        std::int64_t offTick;
        int noteOns;
    };
    // The off tick is the second strike plus its gate: 2 + 3 = 5 comes before the first gate's 10,
    // and 1 + 10 = 11 after its 2. With gate 0 the note counts as one tick long, so it ends at 20
    // + 1 = 21.
    const Case cases[] = {
        {"again, ending earlier", 10, 2, 3, 5, 1},
        {"again, ending later", 2, 1, 10, 11, 1},
        {"after it ended", 2, 3, 4, 7, 2},
        {"gate 0 lasts one tick", 0, 20, 0, 21, 2},
    };
    for (const Case& c : cases) {
        // Each case needs an empty track to write to and an engine with an empty call log, hence a
        // new model and a new decoder.
        model = emptyModel(1);
        decoder = makeDecoder();
        TrackWriter(model->tracks[0])
            .after(0, note(1, 20, c.firstGate, 40, 1))
            .after(c.againAt, note(1, 20, c.againGate, 50, 1));
        configure();
        window(0.0, 1000.0);
        // The last argument of note, 1, raises the key by an octave: 20 + 12 + 45 = 77.
        const int key = 20 + 12 + 45;
        EXPECT_EQ(fake().callsOf("doNoteOn").size(), static_cast<std::size_t>(c.noteOns)) << c.name;
        EXPECT_EQ(positionOf("doNoteOn", 1, key), 64) << c.name;
        // The first note-on carries the first strike's velocity, 40. In the cases with one
        // note-on, the second strike's 50 never reaches the engine that way.
        EXPECT_EQ(fake().callsOf("doNoteOn")[0].c, 40) << c.name;
        const auto offs = fake().callsOf("doNoteOff");
        ASSERT_EQ(offs.size(), static_cast<std::size_t>(c.noteOns)) << c.name;
        // For example, tick 5 is sample 400, which lies in the seventh frame, so the note-off
        // comes at 448.
        EXPECT_EQ(static_cast<std::int64_t>(offs.back().position), frameAfter(80 * c.offTick)) << c.name;
        if (c.firstGate == 0) {
            EXPECT_EQ(static_cast<std::int64_t>(offs.front().position), frameAfter(80)) << c.name;
        }
        // The decoder's own list must be empty too, or a finished note would be taken for a
        // sounding one when its key is struck again.
        EXPECT_EQ(decoder->activeNotes(), 0) << c.name;
    }
}

TEST_F(VorsynDecoder, ProgramChangesAfterAnOddBankOfTheSameTrack) {
    struct Case {
        int bankTrack;
        int bankChannel;
        int bank;
        int program;
    };
    // An odd bank adds 64 to the program, 5 + 64 = 69, even when the bank change was for another
    // channel of the track. Even banks leave the 5 as it is.
    const Case cases[] = {
        {0, 1, 3, 69}, {0, 0, 5, 69}, {0, 3, 7, 69}, {0, 2, 63, 69},
        {0, 0, 2, 5},  {0, 0, 0, 5},  {1, 0, 3, 5},  // another track's bank counts for nothing
    };
    for (const Case& c : cases) {
        model = emptyModel(2);
        decoder = makeDecoder();
        TrackWriter(model->tracks[static_cast<std::size_t>(c.bankTrack)])
            .after(0, change(kBank, c.bankChannel, c.bank));
        // The program change comes one tick after the bank change, so the bank is already known
        // even where the two are on different tracks.
        TrackWriter(model->tracks[0]).after(1, change(kProgram, 0, 5)).after(0, note(0, 1, 1));
        configure();
        window(0.0, 100.0);
        const auto programs = fake().callsOf("doProgramChange");
        ASSERT_EQ(programs.size(), 1u);
        EXPECT_EQ(programs[0].a, 0);
        EXPECT_EQ(programs[0].b, c.program) << "bank " << c.bank << " on track " << c.bankTrack;
    }
}

TEST_F(VorsynDecoder, EqualTicksGoLowerTrackFirst) {
    // Track 2 is written first although track 1 has to win at tick 5, so the order of writing
    // cannot produce the expected result.
    TrackWriter(model->tracks[2]).after(5, change(kVolume, 0, 12)).after(0, note(0, 3, 1));
    TrackWriter(model->tracks[1]).after(5, change(kVolume, 0, 11)).after(2, change(kVolume, 1, 13));
    TrackWriter(model->tracks[3]).after(4, change(kVolume, 0, 10));
    configure();
    window(0.0, 500.0);
    std::vector<int> order;
    // Each volume value occurs once and so names its event: 10 at tick 4, 11 and 12 at tick 5 from
    // tracks 1 and 2, and 13 at tick 7.
    for (const FakeCall& call : fake().callsOf("doChangeVolume")) order.push_back(call.b);
    EXPECT_EQ(order, (std::vector<int>{10, 11, 12, 13}));
    // The engine channel is the track times 4 plus the event's channel, which gives 4 for track 1
    // and 8 for track 2.
    EXPECT_EQ(fake().callsOf("doChangeVolume")[1].a, 4);  // track 1, Kel channel 0
    EXPECT_EQ(fake().callsOf("doChangeVolume")[2].a, 8);
}

TEST_F(VorsynDecoder, ChannelAssignRedirectsLaterEventsOfThatChannel) {
    TrackWriter(model->tracks[1])
        .after(0, note(2, 5, 1))
        .after(1, change(kAssign, 2, 9))
        .after(1, note(2, 5, 1))
        .after(0, change(kVolume, 2, 30))
        .after(0, note(3, 5, 1));
    TrackWriter(model->tracks[0]).after(3, note(2, 6, 1));
    configure();
    window(0.0, 500.0);
    std::vector<int> channels;
    for (const FakeCall& call : fake().callsOf("doNoteOn")) channels.push_back(call.a);
    // Track 1, channel 2 is 6 at first and 9 after the assignment. Channel 3 of that track stays
    // at 7, and channel 2 of track 0 stays at 2, so the assignment holds for one channel of one
    // track.
    EXPECT_EQ(channels, (std::vector<int>{6, 9, 7, 2}));
    // The volume change at tick 2, sample 160, follows the assignment too and arrives at the end
    // of its frame, 192.
    EXPECT_EQ(positionOf("doChangeVolume", 9, 30), frameAfter(160));
}

TEST_F(VorsynDecoder, EventsWithoutAKindArePassedOver) {
    // A packet whose type code is none of the four parses, but has no kind to answer.
    kel::model::KelEventAnimPkt packet;
    // The packet is written out twice with only the type changed, so the first byte that differs
    // is the one holding the type code. That spares the test from fixing its offset.
    kel::model::KelBytes bytes, other;
    packet.getData(bytes);
    packet.setPacketType(2);
    packet.getData(other);
    std::size_t code = 0;
    while (code < bytes.size() && bytes[code] == other[code]) ++code;
    ASSERT_LT(code, bytes.size());
    // Keeps the upper three bits of the byte and puts 3, a code without a type, into the lower
    // five.
    bytes[code] = static_cast<std::uint8_t>((bytes[code] & 0xe0) | 3);
    auto odd = std::make_unique<kel::model::KelEventAnimPkt>(kel::model::KelByteSpan(bytes), 3);
    // Makes sure that the altered packet really has no type; otherwise the rest would pass without
    // testing anything.
    ASSERT_THROW(odd->getType(), std::logic_error);
    TrackWriter(model->tracks[0]).after(0, std::move(odd)).after(2, note(0, 1, 1));
    configure();
    window(0.0, 100.0);
    // The note two ticks later still arrives at its proper time, sample 160 rounded up to 192, so
    // the odd packet neither stops the track nor shifts it.
    EXPECT_EQ(positionOf("doNoteOn", 0, 1 + 45), frameAfter(160));
}

TEST_F(VorsynDecoder, SamplesBecomeSixteenBits) {
    TrackWriter(model->tracks[0]).after(0, note(0, 1, 1));
    configure();
    // Set after configure because the engine exists only from then on, and before the window so
    // that the first frame already uses it. The values surround both 16-bit limits and the
    // smallest step.
    fake().pattern = {1 << 20, (1 << 20) - 1, -(1 << 20), -(1 << 20) - 1, 32, -33, 0, INT_MAX, INT_MIN, 31};
    const KelPcmChunk& chunk = window(0.0, 1.25);  // 10 samples
    // Each value is shifted right by 5, limited to 16 bits and written twice, for left and right.
    // 1 << 20 gives 32768 and is cut to 32767, one less fits exactly, and -33 gives -2 because the
    // shift rounds down where a division would give -1.
    const std::vector<std::int16_t> expected = {32767,  32767, 32767,  32767,  -32768, -32768, -32768,
                                                -32768, 1,     1,      -2,     -2,     0,      0,
                                                32767,  32767, -32768, -32768, 0,      0};
    EXPECT_EQ(chunk.samples, expected);
    EXPECT_EQ(chunk.time, 0.0);
}

TEST_F(VorsynDecoder, WindowsContinueOrStartAgain) {
    TrackWriter(model->tracks[0]).after(0, note(0, 1, 30)).after(40, note(0, 2, 5));
    configure();
    const std::vector<std::int16_t> first = window(0.0, 500.0).samples;
    // 500 ms are 4000 samples, or 62.5 frames, so this window begins in the middle of a frame and
    // has to use the half that the first one left over.
    const std::vector<std::int16_t> second = window(500.0, 1000.0).samples;
    EXPECT_EQ(first.size(), 8000u);
    EXPECT_EQ(second.size(), 8000u);
    // The one reset belongs to the first window; a window that starts where the last one ended
    // goes on without another.
    EXPECT_EQ(fake().callsOf("reset").size(), 1u);
    EXPECT_EQ(fake().callsOf("doNoteOn").size(), 2u);

    auto whole = makeDecoder();
    whole->configure(*model, format);
    KelSynthRenderInfo wholeOut;
    whole->decode({wholeOut, *model, format, 100, 0.0, 0.0, 1000.0});
    std::vector<std::int16_t> joined = first;
    joined.insert(joined.end(), second.begin(), second.end());
    // Cutting the time into windows must not show in the sound: one decode of the whole second has
    // to give the same samples as the two joined.
    EXPECT_EQ(wholeOut.chunks.back()->samples, joined);

    // [1000, 1500) after [0, 500) plays from the start again up to 1000 ms.
    auto jumping = makeDecoder();
    jumping->configure(*model, format);
    KelSynthRenderInfo jumpOut;
    jumping->decode({jumpOut, *model, format, 100, 0.0, 0.0, 500.0});
    jumping->decode({jumpOut, *model, format, 100, 0.0, 1000.0, 1500.0});
    auto& engine = *static_cast<FakeEngine*>(jumping->engine());
    EXPECT_EQ(engine.callsOf("reset").size(), 2u);
    // Both notes lie before 500 ms, so they are struck once in the first window and once more on
    // the way from 0 to 1000 ms.
    EXPECT_EQ(engine.callsOf("doNoteOn").size(), 4u);
    // What is played to reach the new start is thrown away: it adds no chunk of its own and no
    // samples to the next one.
    ASSERT_EQ(jumpOut.chunks.size(), 2u);
    EXPECT_EQ(jumpOut.chunks[1]->time, 1000.0);
    // The engine renders the position of each sample: the jump's chunk holds 8000..11999.
    ASSERT_EQ(jumpOut.chunks[1]->samples.size(), 8000u);
    // The sample at position 8000 becomes 250 after the shift by 5. A chunk still holding the
    // skipped part would begin with 0.
    EXPECT_EQ(jumpOut.chunks[1]->samples.front(), 8000 >> 5);
    EXPECT_EQ(jumpOut.chunks[1]->samples.back(), 11999 >> 5);
}

TEST_F(VorsynDecoder, EmptyWindowsAndBadTempoPercents) {
    TrackWriter(model->tracks[0]).after(0, note(0, 1, 30));
    configure();
    window(0.0, 500.0);
    // A window that is empty or runs backwards still adds a chunk, without samples, so the count
    // rises with each call.
    EXPECT_TRUE(window(500.0, 500.0).samples.empty());
    EXPECT_TRUE(window(700.0, 600.0).samples.empty());
    EXPECT_EQ(out.chunks.size(), 3u);
    // The clock stayed at 500 ms: the next window goes on from there.
    window(500.0, 600.0);
    EXPECT_EQ(fake().callsOf("reset").size(), 1u);
    // Zero and negative percents must throw before a chunk is added, so the count stays at 4 for
    // all three.
    for (int percent : {0, -1, INT_MIN}) {
        EXPECT_THROW(window(600.0, 700.0, percent), std::invalid_argument);
        EXPECT_EQ(out.chunks.size(), 4u);
    }
    // A model without tracks gives nothing.
    auto none = emptyModel(0);
    decoder->decode({out, *none, format, 100, 0.0, 0.0, 500.0});
    EXPECT_EQ(out.chunks.size(), 4u);
}

TEST_F(VorsynDecoder, TempoPercentFromTheStart) {
    // 5-ms ticks from tick 0. At 100 % tick 0 keeps the 10-ms length it began with; at 50 % the
    // fitted pair (48, 125) gives 10-ms ticks from tick 0 on; at 200 % no Kel pair near timebase
    // 48 gives 2.5 ms, and that length is kept rather than a tempo of 0 that would stop the clock.
    TrackWriter(model->tracks[0]).after(0, timing(48, 250)).after(0, note(0, 1, 1)).after(200, note(0, 2, 1));
    struct Case {
        int percent;
        std::int64_t sample;  // of tick 200
    };
    // At 50 % the 200 ticks of 80 samples make 16000. At 100 % the first takes 80 and the other
    // 199 take 40, together 8040. At 200 % each lasts 2.5 ms, or 20 samples, which makes 4000.
    for (const Case& c : {Case{50, 16000}, Case{100, 80 + 199 * 40}, Case{200, 4000}}) {
        decoder = makeDecoder();
        configure();
        // 2500 ms are 20000 samples, enough to reach tick 200 even at the slowest tempo, where it
        // is at 16000.
        window(0.0, 2500.0, c.percent);
        EXPECT_EQ(positionOf("doNoteOn", 0, 2 + 45), frameAfter(c.sample)) << c.percent;
    }
}

TEST_F(VorsynDecoder, TempoChangePositionMakesASilentPartialStep) {
    // 10-ms ticks (80 samples); the change at 100 ms (sample 800, tick 10) falls in the frame
    // [768, 832). From there a tick is 160, 80 or 40 samples.
    TrackWriter(model->tracks[0])
        .after(0, timing(48, 125))
        .after(0, note(0, 1, 1))
        .after(10, change(kVolume, 0, 7))
        .after(30, note(0, 2, 1));
    struct Case {
        int percent;
        std::int64_t sample;  // of tick 40
    };
    // Ten ticks of 80 samples lead to the change at 800 whatever the percent; only the 30 ticks
    // after it are stretched or shortened.
    for (const Case& c : {Case{50, 800 + 30 * 160}, Case{100, 800 + 30 * 80}, Case{200, 800 + 30 * 40}}) {
        decoder = makeDecoder();
        configure();
        // A constant sound that becomes 32 after the conversion, so each 0 in the chunk is silence
        // put in by the decoder.
        fake().pattern = {1 << 10};
        const KelPcmChunk& chunk = window(0.0, 1000.0, c.percent, 100.0);
        ASSERT_EQ(chunk.samples.size(), 16000u);
        for (std::size_t i = 0; i < chunk.samples.size() / 2; ++i) {
            // The frame that began at 768 is cut short at 800, and its 32 samples are silent
            // instead of coming from the engine. Index i counts pairs, so 2 * i reads the left
            // channel.
            const bool silent = i >= 768 && i < 800;
            ASSERT_EQ(chunk.samples[2 * i], silent ? 0 : 32) << c.percent << " at " << i;
        }
        // The short step must not reach the engine as a shorter request: it is asked for full
        // 64-sample frames only.
        for (const FakeCall& call : fake().callsOf("synthesize")) ASSERT_EQ(call.a, 64);
        // The engine's own position lags the 32 silent samples.
        const std::int64_t frameEnd = 800 + 64 * ((c.sample - 800 + 63) / 64);
        // From 800 on the frames are counted anew. At 100 % tick 40 is sample 3200, 2400 past the
        // change, which rounds up to 38 frames or 2432; that is 3232 in the output and 3200 for
        // the engine.
        EXPECT_EQ(positionOf("doNoteOn", 0, 2 + 45), frameEnd - 32) << c.percent;
        // Tick 10 is taken as the short step ends.
        EXPECT_EQ(positionOf("doChangeVolume", 0, 7), 768) << c.percent;
    }
}

}  // namespace

}  // namespace vorsyn_decoder_test
