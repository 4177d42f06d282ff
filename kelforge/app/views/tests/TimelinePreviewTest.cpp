// The previews inside the timeline's items checked against outside tools: the waveform of an
// ADPCM wave resource against sox's decoding of the same blocks, and the MIDI notes against
// the note list midicsv reads from the song.

#include <QImage>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "TimelineTestSupport.h"
#include "kelforge/KelLayout.h"
#include "kelforge/KelMakerRegistry.h"
#include "kelforge/KelPlacementRecord.h"
#include "kelforge/KelWorkspaceSettings.h"
#include "testsupport/ScratchDir.h"

namespace kel::forge::views::test {
namespace {

// Each test writes an input file to a scratch directory, lets a command-line tool convert it, and
// puts the same sound or song on a one-row timeline as a single item. Applying a zoom renders that
// row into the sink's picture. A Python script gets the converted file plus the item's pixel box
// and prints the pixels to expect, and the test compares those with the picture. The box
// arithmetic is repeated in the tests, so it has to stay in step with the row geometry set up in
// PreviewWorkspace.
const std::filesystem::path kTestDir = std::filesystem::path(KEL_SOURCE_DIR) / "kelforge/app/views/tests";

// Collects the command's standard output. The exit status is dropped and a pipe that fails to open
// gives an empty string, so callers check for the file or rows the command should have produced.
std::string run(const std::string& command) {
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
        ::pclose(pipe);
    }
    return out;
}

// One tall row of one type, so that the previews have room.
struct PreviewWorkspace {
    static constexpr int kPitch = 64;
    PreviewWorkspace(int type) : state(&sink) {
        // The sink keeps the address of this object's state, so a workspace must stay where it was
        // built.
        sink.state = &state;
        // Far beyond the view: even at zoom 0.35 the content ends at x 35000, while the client is
        // 800 wide.
        sink.info.contentLength = 100000;
        state.setClientSize(800, 20 + kPitch + 1);
        state.setTrackGeometry(23, kPitch);
        state.setTracks({{type, 0, "row"}});
    }
    int top() const { return 20 + 1; }
    // Exclusive end: the row's inside is y 21 up to but not including 84, 63 pixel rows.
    int bottom() const { return 20 + kPitch; }

    KelResourcePool pool;
    RenderingSink sink;
    TimelineState state;
};

TEST(TimelinePreviewTest, WaveformColumnsStandOnTheRowsOfSoxsSamples) {
    kel::testsupport::ScratchDir scratch("waveform");
    auto audio = std::make_unique<KelDataAudio>();
    audio->pcm = sineSweep(12000);
    audio->rate = 8000;
    audio->blockAlign = 256;
    audio->encodeAdpcm();
    ASSERT_EQ(audio->format, KelDataAudio::kFormatAdpcm);
    Bytes wav;
    KelDataAudio::makeAdpcmWavFile(wav, audio->encoded, 8000, 256);
    const auto wavPath = scratch.path() / "wave.wav";
    const auto rawPath = scratch.path() / "wave.raw";
    std::ofstream(wavPath, std::ios::binary)
        .write(reinterpret_cast<const char*>(wav.data()), static_cast<std::streamsize>(wav.size()));
    run("sox '" + wavPath.string() + "' -t raw -e signed-integer -b 16 -c 1 '" + rawPath.string() + "' 2>&1");
    ASSERT_TRUE(std::filesystem::exists(rawPath));
    // The timeline decodes on its first render.
    audio->pcm.clear();
    // Cleared so that the hasPcm check after the render shows that decoding took place, not that
    // the sweep's samples were still there.
    audio->hasPcm = false;
    KelDataAudio* data = audio.get();

    for (const double zoom : {0.5, 0.37, 2.0}) {
        SCOPED_TRACE(zoom);
        PreviewWorkspace w(2);
        auto e = std::make_unique<KelResourceInfo>();
        e->id = 1;
        e->type = 2;
        e->channel = 0;
        e->start = 100;
        e->end = 1600;
        // 12000 samples at 8000 a second last 1500 ms, the span from 100 to 1600.
        e->length = 1500;
        e->placed = true;
        // A fresh clone for each zoom, so no round relies on samples decoded in an earlier one.
        e->data = data->clone();
        auto* own = static_cast<KelDataAudio*>(e->data.get());
        w.pool.emplace(1, std::move(e));
        w.state.addItems(w.pool, {1});
        w.state.applyTimelineInfo(0, zoom, false, 5);
        ASSERT_TRUE(own->hasPcm);
        // sox wrote headerless 16-bit mono, two bytes a sample.
        EXPECT_EQ(own->pcm.size() * 2, std::filesystem::file_size(rawPath));

        const int left = static_cast<int>(std::trunc(100 * zoom));
        const int right = static_cast<int>(std::trunc(1600 * zoom));
        // The preview is inset 8 columns at each side and cut at the client's width: zoom 0.5
        // gives min(792, 800) = 792, zoom 2.0 gives min(3192, 800) = 800.
        const int clipRight = std::min(right - 8, 800);
        // The item's box goes first, then the clip box, inset 8 columns and 3 rows.
        const std::string rows = run(
            "python3 '" + (kTestDir / "waveform_columns.py").string() + "' '" + rawPath.string() + "' " +
            std::to_string(left) + " " + std::to_string(right) + " " + std::to_string(w.top()) + " " +
            std::to_string(w.bottom()) + " " + std::to_string(left + 8) + " " + std::to_string(w.top() + 3) +
            " " + std::to_string(clipRight) + " " + std::to_string(w.bottom() - 3));
        std::istringstream in(rows);
        const QImage& p = w.sink.renderer.picture();
        int x, a, b, columns = 0, drawn = 0;
        while (in >> x >> a >> b) {
            ++columns;
            // Walks the full row height, so stray waveform pixels above or below a..b fail just as
            // missing ones do.
            for (int y = w.top(); y < w.bottom(); ++y) {
                const bool wave = (p.pixel(x, y) & 0xFFFFFF) == (TimelineRenderer::kWaveform & 0xFFFFFF);
                const bool expected = y >= a && y < b;
                ASSERT_EQ(wave, expected) << "x " << x << " y " << y << " rows " << a << ".." << b
                                          << " pixel " << std::hex << p.pixel(x, y);
                drawn += wave ? 1 : 0;
            }
        }
        // Catches a script that printed nothing, which would skip the loop above; at zoom 0.5 this
        // is 792 - 50 - 8 = 734 columns.
        EXPECT_EQ(columns, clipRight - left - 8);
        // A flat line would not pass: the columns must average more than three waveform pixels.
        EXPECT_GT(drawn, columns * 3);
    }
}

TEST(TimelinePreviewTest, NoteBarsStandWhereMidicsvsNotesPutThem) {
    kel::testsupport::ScratchDir scratch("notes");
    const auto midPath = scratch.path() / "notes.mid";
    run("csvmidi '" + (kTestDir / "notes.csv").string() + "' '" + midPath.string() + "' 2>&1");
    ASSERT_TRUE(std::filesystem::exists(midPath));
    std::ifstream in(midPath, std::ios::binary);
    // The extra parentheses keep this from being parsed as a function declaration.
    const Bytes song((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

    KelWorkspaceSettings settings;
    KelMakerRegistry registry{registerResourceMakers};
    KelLayout layout(settings, 0x00010010, registry);
    KelPlacementRecord record;
    record.flags = KelPlacementRecord::kDataSet;
    record.data = song;
    std::vector<std::uint32_t> ids;
    KelLayoutOutputs out;
    layout.insertResources(record, ids, out);
    ASSERT_EQ(ids.size(), 1u);
    KelResourceInfo& entry = layout.findPoolEntry(ids[0]);
    // The row below is made for type 0, channel 0, so the item must match both.
    ASSERT_EQ(entry.type, 0);
    // This changes the entry in the layout's own pool, which addItems reads below. Starting at 0
    // puts the item's left edge at x 0.
    entry.start = 0;
    entry.end = entry.length;
    entry.channel = 0;

    for (const double zoom : {0.35, 0.6}) {
        SCOPED_TRACE(zoom);
        PreviewWorkspace w(0);
        w.state.addItems(layout.getResourcePool(), ids);
        w.state.applyTimelineInfo(0, zoom, false, 5);
        const int left = 0;
        const int right = static_cast<int>(std::trunc(entry.length * zoom));
        const int clipRight = std::min(right - 8, 800);
        std::ostringstream args;
        args << " " << left << " " << right << " " << w.top() << " " << w.bottom() << " " << entry.length
             << " " << 800 << " " << left + 8 << " " << w.top() + 3 << " " << clipRight << " "
             << w.bottom() - 3;
        const std::string expected = run("python3 '" + (kTestDir / "midi_notes.py").string() + "' '" +
                                         midPath.string() + "'" + args.str());
        // Sets make print order irrelevant and merge pixels that are listed twice.
        std::set<std::pair<int, int>> want;
        std::istringstream rows(expected);
        int x, y;
        while (rows >> x >> y) want.insert({x, y});
        // Without this, a failed script and a blank preview would compare equal as two empty sets.
        ASSERT_GT(want.size(), 100u) << expected;
        std::set<std::pair<int, int>> got;
        const QImage& p = w.sink.renderer.picture();
        // Scans the clip box given to the script: y 24 to 80, and x from 8 up to clipRight.
        for (int yy = w.top() + 3; yy < w.bottom() - 3; ++yy)
            for (int xx = left + 8; xx < clipRight; ++xx)
                if ((p.pixel(xx, yy) & 0xFFFFFF) == (TimelineRenderer::kNotes & 0xFFFFFF))
                    got.insert({xx, yy});
        EXPECT_EQ(got, want);
    }
}

}  // namespace
}  // namespace kel::forge::views::test
