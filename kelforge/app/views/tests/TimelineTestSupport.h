/*
 * Draws a timeline into an image without a window, so that tests can look at its pixels. Workspace
 * fills a pool and hands the ids to its TimelineState; the state answers each change by calling
 * RenderingSink, which draws the range at once with its TimelineRenderer, and picture() returns
 * the result. Items must be in the pool before the state hears of them. The row helpers turn a
 * track's index into the pixel rows to look at.
 */
#pragma once
// What the timeline's picture tests share: one QApplication on the offscreen platform and a
// workspace of every resource kind, built straight into a pool.

#include <QApplication>
#include <QImage>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "kelforge/KelDataAudio.h"
#include "kelforge/KelDataLED.h"
#include "kelforge/KelDataPicture.h"
#include "kelforge/KelDataText.h"
#include "kelforge/KelDataVorsyn.h"
#include "kelforgeviews/TimelineRenderer.h"
#include "kelforgeviews/TimelineState.h"

namespace kel::forge::views::test {

// Registered with new further down; googletest takes ownership of it and deletes it after the run.
class QtEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        // QApplication keeps references to argc and argv for as long as it lives, so both are
        // static and not locals of SetUp.
        static int argc = 1;
        static char name[] = "kelforgeviews-tests";
        static char* argv[] = {name, nullptr};
        m_app = std::make_unique<QApplication>(argc, argv);
    }
    // Ends the application while main is still running instead of leaving it to the destruction of
    // static objects.
    void TearDown() override { m_app.reset(); }

private:
    std::unique_ptr<QApplication> m_app;
};

// One QApplication for the whole program, whichever files of it use the support.
inline const bool kQtEnvironmentAdded = (::testing::AddGlobalTestEnvironment(new QtEnvironment), true);

// Renders the state's changes into a picture, as the window does.
class RenderingSink : public TimelineSink {
public:
    // The check covers calls that arrive before Workspace has set the pointer; they draw nothing.
    void renderRange(std::int64_t from, std::int64_t to) override {
        if (state) renderer.render(*state, from, to, info);
    }
    void invalidateColumns(int, int) override {}
    void scrollBarChanged(int, int, int) override {}
    void heightChanged(int) override {}

    TimelineState* state = nullptr;
    TimelineRenderer renderer;
    TimelineDocInfo info;
};

// At 8000 samples a second the phase (200 + 300 t) t gives a pitch of 200 + 600 t Hz, so 40000
// samples climb from 200 to 3200 Hz, below the 4000 Hz that this rate can carry. The envelope
// grows from 0.2 to 1, and the peak of 30000 fits in 16 bits.
inline std::vector<std::int16_t> sineSweep(std::size_t n) {
    std::vector<std::int16_t> pcm(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / 8000;
        const double envelope = 0.2 + 0.8 * static_cast<double>(i) / static_cast<double>(n);
        pcm[i] = static_cast<std::int16_t>(30000 * envelope * std::sin(2 * M_PI * (200 + 300 * t) * t));
    }
    return pcm;
}

struct Workspace {
    static constexpr int kWidth = 1000;
    static constexpr int kFirstTrackY = 23;
    static constexpr int kPitch = 16;

    Workspace() : state(&sink) {
        // Set before the calls below, since each of them may already ask for a render.
        sink.state = &state;
        sink.info.contentLength = 11000;
        // The height is 20 for the ruler, 7 * 16 for the tracks and 1 more: 133 pixels.
        state.setClientSize(kWidth, kFirstTrackY - 3 + 7 * kPitch + 1);
        state.setTrackGeometry(kFirstTrackY, kPitch);
        // The two numbers match the type and channel of the items, so type 3 on channel 1 belongs
        // to "Text 1", row 4.
        state.setTracks({{0, 0, "MIDI"},
                         {1, 0, "Image"},
                         {2, 0, "Wave"},
                         {3, 0, "Text 0"},
                         {3, 1, "Text 1"},
                         {5, 0, "LED"},
                         {8, 0, "Animation"}});
    }
    // Fills only the pool; the state learns of the item through addItems. The returned reference
    // stays good until the same id is added again, which destroys the old entry.
    KelResourceInfo& add(std::uint32_t id, int type, int row, std::uint32_t start, std::uint32_t end,
                         std::unique_ptr<KelData> data = nullptr, std::uint32_t lead = 0,
                         const std::string& name = "") {
        auto e = std::make_unique<KelResourceInfo>();
        e->id = id;
        e->type = type;
        e->channel = row;
        e->start = start;
        e->end = end;
        e->length = end - start;
        e->lead = lead;
        e->placed = true;
        e->name = name.empty() ? "item " + std::to_string(id) : name;
        e->data = std::move(data);
        auto& ref = *e;
        pool[id] = std::move(e);
        return ref;
    }
    // Every kind of resource, cue points, lead times and two rows of one type.
    void fill() {
        auto song = std::make_unique<KelDataVorsyn>();
        song->channelNotes.resize(KelDataVorsyn::kMidiChannels);
        const int keys[] = {10, 14, 17, 22, 26, 10, 29};
        for (int i = 0; i < 7; ++i) {
            auto note = std::make_unique<kel::model::KelEventNote>();
            note->setKey(keys[i]);
            note->setGate(i == 0 ? 255 : 40 + 20 * i);
            note->setTime(static_cast<std::uint32_t>(600 + 1200 * i));
            song->channelNotes[0].push_back(std::move(note));
        }
        song->beatsPerMeasure = 4;
        song->tempo = 120;
        song->cueTimes = {500, 8500};
        add(40, 0, 0, 0, 10000, std::move(song), 0, "song");
        add(20, 1, 0, 5000, 8000, std::make_unique<KelDataPicture>(), 1500, "picture");
        auto wave = std::make_unique<KelDataAudio>();
        wave->format = KelDataAudio::kFormatAdpcm;
        // 40000 samples are 5 seconds, exactly the item's length from 1000 to 6000.
        wave->pcm = sineSweep(40000);
        wave->hasPcm = true;
        add(30, 2, 0, 1000, 6000, std::move(wave), 0, "sweep");
        // Has encoded bytes only, with neither samples nor hasPcm set, unlike the sweep above.
        auto broken = std::make_unique<KelDataAudio>();
        broken->format = KelDataAudio::kFormatAdpcm;
        broken->encoded.assign(64, 0x5A);
        add(31, 2, 0, 7000, 9000, std::move(broken), 0, "broken");
        add(7, 3, 0, 1000, 3000, std::make_unique<KelDataText>(), 0, "hello");
        add(123, 3, 1, 2000, 2000, std::make_unique<KelDataText>(), 0, "zero");
        add(1234, 3, 1, 4000, 7000, std::make_unique<KelDataText>(), 0, "long text");
        auto led = std::make_unique<KelDataLED>();
        led->color = 3;
        add(50, 5, 0, 3000, 4000, std::move(led), 0, "led");
        add(21, 8, 0, 9000, 9600, nullptr, 500, "frame");
        // The ids are collected from the pool, so an item added after this loop would stay unknown
        // to the state.
        std::vector<std::uint32_t> ids;
        for (const auto& [id, entry] : pool) ids.push_back(id);
        state.addItems(pool, ids);
        state.selectItem(30);
    }
    const QImage& picture() const { return sink.renderer.picture(); }

    KelResourcePool pool;
    RenderingSink sink;
    TimelineState state;
};

// The ruler height and the top and bottom of a track row, as the renderer draws them.
inline int rowTop(int r) {
    // Row 0 covers pixels 21 to 36 and row 1 starts at 37: both ends belong to the row, and rows
    // touch without a gap.
    return Workspace::kFirstTrackY - 3 + r * Workspace::kPitch + 1;
}
inline int rowBottom(int r) {
    return Workspace::kFirstTrackY - 3 + (r + 1) * Workspace::kPitch;
}

}  // namespace kel::forge::views::test
