// The simulator link with the build's kelstage: Start plays the workspace's Kel file, the
// sound device gets the samples kelgraph renders of the exported file, and the play position
// reaches the views while it plays, the stop at its end.

#include <algorithm>

#include "SimulatorTestSupport.h"
#include "kelforgedoc/CommandIds.h"
#include "testsupport/PlayedSamples.h"
#include "testsupport/Tools.h"
#include "testsupport/WaveFile.h"

namespace kel::forge::doc::test::real_player_test {
namespace {

using kel::testsupport::follow;
using kel::testsupport::ScopedEnv;
using kel::testsupport::withoutLeadingSilence;

// Records the play positions and the player's stop as the views hear of them.
class PositionView : public View {
public:
    void onUpdate(View*, HintCode code, KelHint* hint) override {
        if (const auto* position = dynamic_cast<const KelHintPlayPosition*>(hint);
            position != nullptr && code == HintCode::HINT_PLAY_POSITION)
            positions.push_back(position->position);
        if (code == HintCode::HINT_PEER_104) ++stops;
    }
    std::vector<std::int32_t> positions;
    int stops = 0;
};

TEST(RealPlayerTest, StartPlaysTheWorkspaceAsKelgraphRendersItsExport) {
    const fs::path device = link().scratch.path() / "device.raw";
    ScopedEnv driver("SDL_AUDIODRIVER", "disk");
    ScopedEnv deviceFile("SDL_DISKAUDIOFILE", device.string());
    SimulatorFixture f(fs::path(KELSTAGE_PROGRAM).parent_path());
    PositionView positions;
    f.doc->addView(positions);
    ASSERT_TRUE(f.place(f.insertSong(), 0));
    f.doc->setMediaControls({{0, 0, "MIDI", true}});

    ASSERT_TRUE(f.doc->routeCommand(cmd::kStart));
    EXPECT_TRUE(f.ui.boxes.empty());
    ASSERT_NE(f.doc->simulator().player(), nullptr);
    ASSERT_TRUE(link().pumpUntil([&] { return f.doc->simulator().playerWindow() != 0; }));
    // Play goes to the end of the content and stops there.
    ASSERT_TRUE(link().pumpUntil([&] { return positions.stops > 0; }));
    ASSERT_GE(positions.positions.size(), 2u);
    EXPECT_TRUE(std::is_sorted(positions.positions.begin(), positions.positions.end()));
    EXPECT_GT(positions.positions.back(), positions.positions.front());

    // The document's end closes the player, which closes the device.
    const WindowHandle player = f.doc->simulator().playerWindow();
    base::Process* process = f.doc->simulator().player();
    link().bus->post(player, link().mainWindow, WM_KEL_DOCUMENT_CLOSED, 0, 0);
    EXPECT_EQ(process->wait(), 0) << process->standardError();

    const fs::path exported = f.config.path() / "out.jiv";
    ASSERT_TRUE(f.doc->writeKelFile(exported.string()));
    EXPECT_EQ(fileText(exported), fileText(f.doc->simulator().temporaryFile()));
    const fs::path wav = f.config.path() / "out.wav";
    const auto made = kel::testsupport::runTool({KEL_GRAPH_TOOL, "wav", exported.string(), wav.string()});
    ASSERT_EQ(made.exitCode, 0) << made.output << made.errors;
    const auto wave = kel::testsupport::readWaveFile(wav);
    ASSERT_TRUE(wave && wave->bitsPerSample == 16 && wave->channels > 0);
    const std::size_t channels = wave->channels;
    std::vector<std::int16_t> expected(wave->data.size() / 2);
    for (std::size_t i = 0; i < expected.size(); ++i)
        expected[i] = static_cast<std::int16_t>(wave->data[2 * i] | (wave->data[2 * i + 1] << 8));
    expected = withoutLeadingSilence(std::move(expected), channels);

    std::vector<std::int16_t> played =
        withoutLeadingSilence(kel::testsupport::readRawSamples(device), channels);
    while (!played.empty() && played.back() == 0) played.pop_back();
    played.resize(played.size() / channels * channels);
    ASSERT_FALSE(played.empty());
    // Play stops at the content's end; kelgraph goes on through the synthesizer's release.
    std::size_t gaps = 0;
    const std::size_t followed = follow(played, expected, channels, gaps);
    EXPECT_EQ(followed + gaps * channels, played.size())
        << "the device's samples differ from the rendered ones at sample " << followed << " of "
        << expected.size() << " (" << played.size() << " played)";
    EXPECT_GT(followed, expected.size() / 2);
    // A few short underruns on a loaded machine are no fault of the player's.
    EXPECT_LT(gaps * 10, played.size() / channels) << gaps << " frames of inserted silence";
}

}  // namespace
}  // namespace kel::forge::doc::test::real_player_test
