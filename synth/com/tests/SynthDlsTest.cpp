// DLS banks through the 4.4 server: instruments that play in every object of the process,
// unloading, and what setDLSFile answers for partial and malformed banks.

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "DlsTestBank.h"
#include "SynthTestSupport.h"
#include "com/Activation.h"
#include "com/ComPtr.h"

namespace kel::synth::test {
using namespace kel::synth::engine;
using namespace kel::synth::server;
namespace {

using namespace kel::base;
using namespace kel::com;

constexpr std::uint32_t kDrumKit = 0x80000000u;
// Kel banks that the default polyphony mode puts on the DLS banks.
constexpr UCHAR kKelMelodicDls = 6;  // engine bank 115
constexpr UCHAR kKelDrumDls = 61;    // engine bank 114

class SynthDlsTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (auto* object : {&loader, &player}) {
            ASSERT_EQ(CoCreateInstance(kClsidOrgel44, nullptr, CLSCTX_INPROC_SERVER, IKELSynth::kIid,
                                       object->putVoid()),
                      S_OK);
        }
        dls = loader.query<IKELSynthDLS>();
        events = player.query<IKELSynthMIDIEvents>();
        ASSERT_TRUE(dls);
        ASSERT_TRUE(events);
        ASSERT_EQ(dls->UnloadDLSFiles(), S_OK);
    }
    void TearDown() override {
        if (dls) dls->UnloadDLSFiles();
        dls = nullptr;
        events = nullptr;
        loader = nullptr;
        player = nullptr;
        CoFreeUnusedLibraries();
    }

    HRESULT load(Bytes image) { return dls->setDLSFile(static_cast<ULONG>(image.size()), image.data()); }

    // The left channel of the fifth frame of a note played from a fresh reset.
    std::vector<std::int32_t> play(UCHAR kelBank, UCHAR program, UCHAR key) {
        EXPECT_EQ(player->reset(), S_OK);
        EXPECT_EQ(events->doChangeBank(0, kelBank), S_OK);
        EXPECT_EQ(events->doProgramChange(0, program), S_OK);
        EXPECT_EQ(events->doNoteOn(0, key, 63), S_OK);
        std::vector<std::int32_t> frame(2 * 440);
        for (int i = 0; i < 5; ++i) EXPECT_EQ(player->synthesize(frame.data(), 440), S_OK);
        EXPECT_EQ(events->doNoteOff(0, key), S_OK);
        return channelOf(frame, 0);
    }

    static double mean(const std::vector<std::int32_t>& samples) {
        return std::accumulate(samples.begin(), samples.end(), 0.0) / static_cast<double>(samples.size());
    }

    ComPtr<IKELSynth> loader;
    ComPtr<IKELSynth> player;
    ComPtr<IKELSynthDLS> dls;
    ComPtr<IKELSynthMIDIEvents> events;
};

// The test waves are constant levels, so a DLS note shows as an offset of its sign; the
// built-in sounds that stand in for empty DLS slots swing around zero.
TEST_F(SynthDlsTest, EveryObjectPlaysLoadedInstrumentsUntilTheyAreUnloaded) {
    ASSERT_EQ(load(dlsTestBank({{.bank = 0, .program = 10, .level = 20000, .cue = 0},
                                {.bank = kDrumKit, .program = 40, .level = -20000, .cue = 1}})),
              S_OK);

    const auto melodic = play(kKelMelodicDls, 10, 60);
    EXPECT_GT(peakOf(melodic), 1000);
    EXPECT_GT(mean(melodic), 0.5 * static_cast<double>(peakOf(melodic)));
    const auto drum = play(kKelDrumDls, 0, 40);
    EXPECT_GT(peakOf(drum), 1000);
    EXPECT_LT(mean(drum), -0.5 * static_cast<double>(peakOf(drum)));

    ASSERT_EQ(dls->UnloadDLSFiles(), S_OK);
    const auto fallback = play(kKelMelodicDls, 10, 60);
    EXPECT_GT(peakOf(fallback), 1000);
    EXPECT_LT(std::abs(mean(fallback)), 0.2 * static_cast<double>(peakOf(fallback)));
}

TEST_F(SynthDlsTest, ReportsPartialLoadsAndRefusesMalformedBanks) {
    const Bytes bank = dlsTestBank({{.bank = 0, .program = 1, .level = 1000, .cue = 0}});
    Bytes truncated = bank;
    truncated.resize(bank.size() - 10);
    Bytes notDls = bank;
    notDls[8] = 'X';
    // A bank with its instrument list and wave pool but no pool table.
    RiffWriter form;
    form.open("RIFF", "DLS ");
    form.open("colh");
    form.u32(0);
    form.close();
    form.open("LIST", "lins");
    form.close();
    form.open("LIST", "wvpl");
    form.close();
    form.close();
    const Bytes noPoolTable = form.take();

    struct Case {
        const char* name;
        Bytes image;
        HRESULT expected;
    };
    const Case cases[] = {
        {"a whole bank", bank, S_OK},
        {"the same bank again: its slot is taken", bank, S_FALSE},
        {"a wave link past the pool table", dlsTestBank({{.bank = 0, .program = 2, .level = 1, .cue = 5}}),
         S_FALSE},
        {"a bank that ends early", truncated, E_INVALIDARG},
        {"another RIFF form", notDls, E_INVALIDARG},
        {"no pool table", noPoolTable, E_INVALIDARG},
        {"a few bytes", Bytes{'R', 'I', 'F', 'F'}, E_INVALIDARG},
        {"nothing", Bytes{}, E_INVALIDARG},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes image = c.image;
        image.reserve(image.size() + 1);  // data() is not null for the empty image
        EXPECT_EQ(dls->setDLSFile(static_cast<ULONG>(image.size()), image.data()), c.expected);
    }
    EXPECT_EQ(dls->setDLSFile(static_cast<ULONG>(bank.size()), nullptr), E_POINTER);
}

}  // namespace
}  // namespace kel::synth::test
