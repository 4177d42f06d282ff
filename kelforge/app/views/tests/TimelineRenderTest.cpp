// The timeline's picture: golden images of a workspace of every resource kind at three
// zooms, and the features each must show read back from the pixels.

#include <QFontMetrics>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "TimelineTestSupport.h"
#include "testsupport/ScratchDir.h"

namespace kel::forge::views::test {
namespace {

const std::filesystem::path kGoldenDir =
    std::filesystem::path(KEL_SOURCE_DIR) / "kelforge/app/views/tests/golden";

std::string commandOutput(const std::string& command) {
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
        ::pclose(pipe);
    }
    return out;
}

// Differing pixels between the picture and its golden file by ImageMagick's compare; -1 when
// compare could not run. KEL_UPDATE_GOLDEN=1 writes the golden file instead.
long differingPixels(const QImage& picture, const std::string& name, const std::filesystem::path& scratch) {
    const auto golden = kGoldenDir / (name + ".png");
    const auto rendered = scratch / (name + ".png");
    picture.save(QString::fromStdString(rendered.string()));
    if (qEnvironmentVariableIsSet("KEL_UPDATE_GOLDEN")) picture.save(QString::fromStdString(golden.string()));
    const std::string out =
        commandOutput("compare -metric AE '" + golden.string() + "' '" + rendered.string() + "' null: 2>&1");
    try {
        return std::stol(out);
    } catch (...) {
        ADD_FAILURE() << out;
        return -1;
    }
}

bool hasColor(const QImage& image, int x, int y, QRgb color) {
    return (image.pixel(x, y) & 0xFFFFFF) == (color & 0xFFFFFF);
}

int columnsOf(const QImage& image, int y, int x0, int x1, QRgb color) {
    int n = 0;
    for (int x = x0; x < x1; ++x) n += hasColor(image, x, y, color) ? 1 : 0;
    return n;
}

TEST(TimelineRenderTest, WorkspaceMatchesItsGoldenPicturesAtThreeZooms) {
    kel::testsupport::ScratchDir scratch("timeline");
    struct Zoom {
        std::string name;
        double origin;
        double zoom;
    };
    for (const Zoom& z : {Zoom{"whole", 0, 0.1}, Zoom{"wide", 0, 0.05}, Zoom{"close", 2000, 0.5}}) {
        SCOPED_TRACE(z.name);
        Workspace w;
        w.fill();
        w.state.applyTimelineInfo(z.origin, z.zoom, false, 5);
        EXPECT_EQ(differingPixels(w.picture(), "workspace-" + z.name, scratch.path()), 0);
    }
}

TEST(TimelineRenderTest, TextsSetFromTheirMasksAreThePaintersPixels) {
    // Names of every sort (accents, scripts the pinned fonts lack, one longer than its item, one
    // wider than any picture), numbers of one to three digits, selected and not, items cut by
    // either edge of the picture, and the ruler's labels; each picture rendered twice, the second
    // from the kept masks.
    const auto fill = [](Workspace& w) {
        const std::vector<std::string> names = {"hello",
                                                "Grüße, Ñandú",
                                                "漢字かな",
                                                "emoji 🎵 end",
                                                "a name far longer than the item that carries it",
                                                "",
                                                "(x)",
                                                std::string(3000, 'W')};
        for (std::size_t i = 0; i < names.size(); ++i) {
            const auto start = static_cast<std::uint32_t>(100 + 1400 * i);
            w.add(static_cast<std::uint32_t>(1 + 9 * i * i), 3, static_cast<int>(i % 2), start, start + 1200,
                  std::make_unique<KelDataText>(), 0, names[i]);
        }
        std::vector<std::uint32_t> ids;
        for (const auto& [id, entry] : w.pool) ids.push_back(id);
        w.state.addItems(w.pool, ids);
        w.state.selectItem(ids[2]);
    };
    struct View {
        std::string name;
        double origin;
        double zoom;
    };
    for (const View& v :
         {View{"whole", 0, 0.1}, View{"cut at the left", 1900, 0.4}, View{"close", 3000, 1.3}}) {
        SCOPED_TRACE(v.name);
        Workspace painted;
        painted.sink.renderer.setTextStamps(false);
        Workspace stamped;
        for (Workspace* w : {&painted, &stamped}) {
            fill(*w);
            w->state.applyTimelineInfo(v.origin, v.zoom, false, 5);
        }
        EXPECT_EQ(stamped.picture(), painted.picture());
        stamped.state.renderAll();
        painted.state.renderAll();
        EXPECT_EQ(stamped.picture(), painted.picture());
        EXPECT_FALSE(stamped.sink.renderer.labels().empty());
    }
}

TEST(TimelineRenderTest, ItemsShowTheirBoxesNumbersShadowsLeadsAndTheContentEnd) {
    Workspace w;
    w.fill();
    w.state.applyTimelineInfo(0, 0.1, false, 5);
    const QImage& p = w.picture();
    // Text 7 at 1000..3000 ms: x 100..300, row 3, red with its red band.
    EXPECT_TRUE(hasColor(p, 150, rowTop(3) + 8, TimelineRenderer::kFill));
    EXPECT_EQ(columnsOf(p, rowTop(3), 100, 105, TimelineRenderer::kBorder), 5);
    // The selected wave item 30 is white with a blue border.
    EXPECT_EQ(columnsOf(p, rowTop(2) + 1, 100, 104, TimelineRenderer::kSelectedBorder), 4);
    EXPECT_TRUE(hasColor(p, 120, rowBottom(2) - 1, TimelineRenderer::kSelectedBorder));
    // The zero-length item 123 at 2000 ms is 5 pixels wide (its number may cover some of the band).
    for (int x = 195; x < 210; ++x) {
        const bool inBox = x >= 200 && x < 205;
        const QRgb c = p.pixel(x, rowTop(4) + 8) & 0xFFFFFF;
        EXPECT_EQ(inBox, c == (TimelineRenderer::kBorder & 0xFFFFFF) || c == 0xFFFFFF) << x;
    }
    // The picture at 5000..8000 shadows the frame row; the frame at 9000..9600 the picture row.
    EXPECT_EQ(columnsOf(p, rowTop(6) + 4, 500, 800, TimelineRenderer::kShadow), 300);
    EXPECT_EQ(columnsOf(p, rowTop(1) + 4, 900, 960, TimelineRenderer::kShadow), 60 - 0);
    // Lead times: the picture's 1500 ms before 5000 hatched blue in its row, grey in the frame row.
    EXPECT_GT(columnsOf(p, rowTop(1) + 5, 350, 500, TimelineRenderer::kLeadHatch), 10);
    EXPECT_GT(columnsOf(p, rowTop(6) + 5, 350, 500, TimelineRenderer::kShadowLeadHatch), 10);
    EXPECT_EQ(columnsOf(p, rowTop(1) + 5, 350, 500, TimelineRenderer::kLeadHatch) +
                  columnsOf(p, rowTop(1) + 5, 350, 500, TimelineRenderer::kTrackArea) +
                  columnsOf(p, rowTop(1) + 5, 350, 500, TimelineRenderer::kSeparator),
              150);
    // Cue points of the song at 500 and 8500 ms: cyan columns, flags to the right of a start
    // and to the left of an end.
    const int bottom = p.height() - 1;
    for (const int y : {0, 60, bottom}) {
        EXPECT_TRUE(hasColor(p, 50, y, TimelineRenderer::kCuePoint) &&
                    hasColor(p, 51, y, TimelineRenderer::kCuePoint))
            << y;
        EXPECT_TRUE(hasColor(p, 850, y, TimelineRenderer::kCuePoint) &&
                    hasColor(p, 851, y, TimelineRenderer::kCuePoint))
            << y;
    }
    for (const int y : {0, 1, bottom - 1, bottom}) {
        EXPECT_EQ(columnsOf(p, y, 45, 65, TimelineRenderer::kCuePoint), 10) << y;
        EXPECT_EQ(columnsOf(p, y, 835, 855, TimelineRenderer::kCuePoint), 12) << y;
        EXPECT_TRUE(hasColor(p, 840, y, TimelineRenderer::kCuePoint) &&
                    !hasColor(p, 839, y, TimelineRenderer::kCuePoint));
    }
    EXPECT_FALSE(hasColor(p, 55, 2, TimelineRenderer::kCuePoint));
}

TEST(TimelineRenderTest, ContentEndAndItemNumbersStandWhereTheyShould) {
    Workspace w;
    w.sink.info.contentLength = 6000;
    w.fill();
    w.state.applyTimelineInfo(0, 0.1, false, 5);
    const QImage& p = w.picture();
    EXPECT_TRUE(hasColor(p, 600, 5, TimelineRenderer::kContentEnd));
    EXPECT_TRUE(hasColor(p, 601, 5, TimelineRenderer::kContentEnd));
    EXPECT_TRUE(hasColor(p, 755, 15, TimelineRenderer::kAfterContent));
    EXPECT_TRUE(hasColor(p, 999, p.height() - 1, TimelineRenderer::kAfterContent));
    EXPECT_TRUE(hasColor(p, 599, 5, TimelineRenderer::kRuler) ||
                hasColor(p, 599, 5, TimelineRenderer::kTick));
    // Item numbers in the 5-pixel band: white pixels only there, in as many line groups as digits.
    const auto whiteRows = [&](int left, int row) {
        std::vector<int> rows;
        for (int y = rowTop(row); y < rowBottom(row); ++y)
            for (int x = left; x < left + 5; ++x)
                if (hasColor(p, x, y, qRgb(255, 255, 255))) {
                    rows.push_back(y);
                    break;
                }
        return rows;
    };
    EXPECT_FALSE(whiteRows(100, 3).empty());  // 7
    EXPECT_FALSE(whiteRows(400, 4).empty());  // 1234
    EXPECT_FALSE(whiteRows(300, 5).empty());  // LED colour 3
    for (int x = 106; x < 300; ++x) EXPECT_FALSE(hasColor(p, x, rowTop(3) + 1, qRgb(255, 255, 255))) << x;
}

TEST(TimelineRenderTest, ItemNumbersStandOneDigitLineUnderAnother) {
    // Tall rows: the number's lines are told apart by the empty rows between them.
    Workspace w;
    w.state.setClientSize(400, 20 + 3 * 60 + 1);
    w.state.setTrackGeometry(23, 60);
    w.state.setTracks({{3, 0, "a"}, {3, 1, "b"}, {3, 2, "c"}});
    w.add(7, 3, 0, 1000, 2000);
    w.add(123, 3, 1, 1000, 2000);
    w.add(1234, 3, 2, 1000, 2000);
    w.state.addItems(w.pool, {7, 123, 1234});
    w.state.applyTimelineInfo(0, 0.1, false, 5);
    const QImage& p = w.picture();
    // The band's pixels, line by line: n lines of d rows, centred in the row.
    const int d = 4 * QFontMetrics(TimelineRenderer::rulerFont(), &p).height() / 5;
    const auto lines = [&](int row, int n) {
        const int top = 20 + row * 60 + 1;
        const int bottom = 20 + (row + 1) * 60;
        const int first = top + (bottom - top - n * d) / 2;
        std::vector<std::string> out(static_cast<std::size_t>(n));
        for (int y = top; y < bottom; ++y) {
            std::string bits;
            for (int x = 100; x < 105; ++x) bits += hasColor(p, x, y, qRgb(255, 255, 255)) ? '#' : '.';
            const int line = y >= first ? (y - first) / d : -1;
            if (line < 0 || line >= n) {
                EXPECT_EQ(bits, ".....") << "row " << row << " y " << y;
            } else {
                out[static_cast<std::size_t>(line)] += bits;
            }
        }
        for (const auto& line : out) EXPECT_NE(line.find('#'), std::string::npos) << "row " << row;
        return out;
    };
    lines(0, 1);  // 7
    const auto oneTwoThree = lines(1, 3);
    const auto twelveThreeFour = lines(2, 3);
    // The band shows the first five columns of "12" as of "1"; "3" stands in the middle of
    // 1234 and at the bottom of 123.
    EXPECT_EQ(oneTwoThree[0], twelveThreeFour[0]);
    EXPECT_EQ(oneTwoThree[2], twelveThreeFour[1]);
    EXPECT_NE(oneTwoThree[1], twelveThreeFour[1]);
    EXPECT_NE(oneTwoThree[2], twelveThreeFour[2]);
}

TEST(TimelineRenderTest, WaveItemsOfOtherFormatsShowOnlyTheirBoxAndFailedDecodesTheirName) {
    Workspace w;
    auto wav = std::make_unique<KelDataAudio>();
    wav->format = 1;
    w.add(1, 2, 0, 1000, 3000, std::move(wav), 0, "WWWWWWWW");
    auto broken = std::make_unique<KelDataAudio>();
    broken->format = KelDataAudio::kFormatAdpcm;
    broken->encoded.assign(64, 0x5A);
    auto* brokenData = broken.get();
    w.add(2, 2, 0, 5000, 7000, std::move(broken), 0, "WWWWWWWW");
    w.state.addItems(w.pool, {1, 2});
    w.state.applyTimelineInfo(0, 0.1, false, 5);
    const QImage& p = w.picture();
    const auto whiteInside = [&](int left, int right) {
        int n = 0;
        for (int y = rowTop(2); y < rowBottom(2); ++y)
            n += columnsOf(p, y, left + 8, right - 8, qRgb(255, 255, 255));
        return n;
    };
    EXPECT_EQ(whiteInside(100, 300), 0);
    EXPECT_GT(whiteInside(500, 700), 20);
    EXPECT_FALSE(brokenData->hasPcm);
    // The failed decode is not tried again on the next render.
    brokenData->encoded.clear();
    w.state.renderAll();
    EXPECT_GT(whiteInside(500, 700), 20);
    EXPECT_FALSE(brokenData->hasPcm);
}

TEST(TimelineRenderTest, TimeRulerLabelsClockTimesAtLeastFiftyPixelsApart) {
    for (const double zoom : {0.001, 0.0137, 0.06, 0.1, 0.7, 3.0, 40.0}) {
        Workspace w;
        w.state.applyTimelineInfo(0, zoom, false, 5);
        w.add(1, 3, 0, 0, 4000000000u);
        w.state.addItems(w.pool, {1});
        w.state.applyTimelineInfo(65250, zoom, false, 5);
        const auto& labels = w.sink.renderer.labels();
        ASSERT_GE(labels.size(), 2u) << zoom;
        for (std::size_t i = 1; i < labels.size(); ++i) EXPECT_GE(labels[i].x - labels[i - 1].x, 50) << zoom;
        const QRegularExpression clock("^\\d\\d+:\\d\\d\\.\\d\\d\\d$");
        for (const auto& label : labels)
            EXPECT_TRUE(clock.match(label.text).hasMatch()) << label.text.toStdString();
    }
    // Majors every 10 ms at 6 pixels per ms: the one at 65,250 ms reads 01:05.250.
    Workspace w;
    w.add(1, 3, 0, 0, 400000);
    w.state.addItems(w.pool, {1});
    w.state.applyTimelineInfo(65200, 6, false, 5);
    bool found = false;
    for (const auto& label : w.sink.renderer.labels()) found |= label.text == "01:05.250" && label.x == 300;
    EXPECT_TRUE(found);
}

TEST(TimelineRenderTest, BeatRulerLabelsMeasuresAndBeatsWithoutOverlap) {
    struct Case {
        int beatsPerMeasure;
        int tempo;
        double origin;
        double zoom;
        QString expected;  // a label that must be among them, empty for the time ruler
    };
    const std::vector<Case> cases = {
        {4, 120, 6300, 0.1, "03.00.000"},  // measure 3 at 6000 ms; labels stand on measures
        {0, 120, 5000, 0.1, "0012.000"},   // beat 12 at 6000 ms
        {4, 600, 0, 0.5, "01.00.000"},    {3, 100, 1234, 0.01, ""}, {4, -1, 0, 0.1, ":"}, {4, 0, 0, 0.1, ":"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected.toStdString() + " " + std::to_string(c.tempo));
        Workspace w;
        w.sink.info.measuresBeats = true;
        auto song = std::make_unique<KelDataVorsyn>();
        song->beatsPerMeasure = c.beatsPerMeasure;
        song->tempo = c.tempo;
        w.add(1, 0, 0, 0, 3000000, std::move(song));
        w.state.addItems(w.pool, {1});
        w.state.applyTimelineInfo(c.origin, c.zoom, false, 5);
        const auto& labels = w.sink.renderer.labels();
        ASSERT_FALSE(labels.empty());
        const QFontMetrics metrics(TimelineRenderer::rulerFont(), &w.picture());
        bool found = c.expected.isEmpty();
        for (std::size_t i = 0; i < labels.size(); ++i) {
            if (c.expected == ":") {
                EXPECT_TRUE(labels[i].text.contains(':'));
            } else {
                EXPECT_FALSE(labels[i].text.contains(':'));
                const QRegularExpression form(c.beatsPerMeasure >= 1 ? "^\\d\\d+\\.00\\.000$"
                                                                     : "^\\d\\d\\d\\d+\\.000$");
                EXPECT_TRUE(form.match(labels[i].text).hasMatch()) << labels[i].text.toStdString();
                found |= labels[i].text == c.expected;
            }
            if (i > 0) {
                EXPECT_GT(labels[i].x, labels[i - 1].x + metrics.horizontalAdvance(labels[i - 1].text));
            }
        }
        EXPECT_TRUE(found || c.expected == ":");
    }
}

TEST(TimelineRenderTest, FrameGridStandsOnEveryFrame) {
    struct Case {
        int fps;
        std::vector<int> columns;
    };
    for (const Case& c : {Case{5, {20, 40, 60, 80}}, Case{3, {33, 66, 99}}, Case{1000, {0, 1, 2, 3}}}) {
        Workspace w;
        w.state.applyTimelineInfo(0, 0.1, true, c.fps);
        const QImage& p = w.picture();
        const int y = p.height() - 2;  // the dots fall on every other row up from the bottom edge
        for (const int x : c.columns)
            EXPECT_TRUE(hasColor(p, x, y, TimelineRenderer::kFrameGrid)) << c.fps << " " << x;
        if (c.fps != 1000) {
            EXPECT_FALSE(hasColor(p, c.columns[0] + 1, y, TimelineRenderer::kFrameGrid));
            EXPECT_FALSE(hasColor(p, c.columns[0] - 1, y, TimelineRenderer::kFrameGrid));
        }
    }
}

TEST(TimelineRenderTest, FarAwayItemsAtAHighZoomDrawNoStrayBoxes) {
    Workspace w;
    w.add(1, 3, 0, 4000000000u, 4000001000u);
    w.add(2, 3, 1, 0, 10);
    w.state.addItems(w.pool, {1, 2});
    for (const double zoom : {1e3, 1e7, 1e12}) {
        w.state.applyTimelineInfo(2, zoom, false, 5);
        const QImage& p = w.picture();
        // Item 2 covers the whole client; item 1 is nowhere.
        EXPECT_EQ(columnsOf(p, rowTop(3) + 8, 0, Workspace::kWidth, TimelineRenderer::kFill), 0) << zoom;
        EXPECT_GT(columnsOf(p, rowTop(4) + 8, 0, Workspace::kWidth, TimelineRenderer::kFill), 900) << zoom;
    }
}

TEST(TimelineRenderTest, RandomViewsOfTheWorkspaceRenderWithinABound) {
    std::mt19937 random(118);
    const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    for (int round = 0; round < 60; ++round) {
        Workspace w;
        w.fill();
        w.sink.info.measuresBeats = pick(2) != 0;
        w.sink.info.contentLength = static_cast<std::uint32_t>(random());
        if (auto* song = dynamic_cast<KelDataVorsyn*>(w.pool.at(40)->data.get())) {
            song->tempo = pick(70000) - 10;
            song->beatsPerMeasure = pick(40) - 5;
        }
        w.state.setClientSize(1 + pick(1500), 1 + pick(300));
        const auto started = std::chrono::steady_clock::now();
        w.state.applyTimelineInfo(std::ldexp(static_cast<double>(pick(1000)), pick(1100) - 60),
                                  std::ldexp(1.0 + pick(100), pick(2000) - 1000), pick(2) != 0,
                                  pick(3000) - 500);
        for (int i = 0; i < 3; ++i) w.state.scroll(static_cast<ScrollCode>(pick(9)), pick(40000));
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2))
            << "origin " << w.state.origin() << " zoom " << w.state.zoom();
        EXPECT_GE(w.state.origin(), 0);
    }
}

}  // namespace
}  // namespace kel::forge::views::test
