#pragma once
// Draws a time range of the timeline into its client-sized picture: backgrounds, the ruler
// in clock time or in measures and beats, the frame grid, the placed items with a preview of
// their content, their numbers, decode lead times, cue points and the end of the generated
// content. Painting only copies the picture and adds the overlays (paintOverlays).

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QString>

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "kelforgeviews/TimelineState.h"

class QPainter;

namespace kel::forge::views {

// What a render needs of the document.
struct TimelineDocInfo {
    std::uint32_t contentLength = 0;  // ms, the end of the generated Kel content
    bool measuresBeats = false;
};

class TimelineRenderer {
public:
    // The palette.
    static constexpr QRgb kRuler = qRgb(255, 255, 255);
    static constexpr QRgb kTrackArea = qRgb(220, 220, 220);
    static constexpr QRgb kSeparator = qRgb(100, 100, 100);
    static constexpr QRgb kHoverLine = qRgb(0, 0, 0);
    static constexpr QRgb kPlayMarker = qRgb(255, 0, 255);
    static constexpr QRgb kTick = qRgb(0, 0, 0);
    static constexpr QRgb kRubberBand = qRgb(255, 255, 255);
    static constexpr QRgb kFrameGrid = qRgb(150, 150, 150);
    static constexpr QRgb kWaveform = qRgb(0, 200, 255);
    static constexpr QRgb kNotes = qRgb(0, 0, 128);
    static constexpr QRgb kSelectedBorder = qRgb(0, 0, 255);
    static constexpr QRgb kBorder = qRgb(255, 0, 0);
    static constexpr QRgb kSelectedFill = qRgb(255, 255, 255);
    static constexpr QRgb kShadow = qRgb(128, 128, 128);
    static constexpr QRgb kFill = qRgb(255, 0, 0);
    static constexpr QRgb kLeadHatch = qRgb(0, 0, 255);
    static constexpr QRgb kShadowLeadHatch = qRgb(128, 128, 128);
    static constexpr QRgb kCuePoint = qRgb(0, 255, 255);
    static constexpr QRgb kContentEnd = qRgb(255, 0, 0);
    static constexpr QRgb kAfterContent = qRgb(255, 200, 200);
    // The picture's resolution, so that the point size of the name font gives the same pixels
    // on every machine.
    static constexpr int kDotsPerMeter = 3780;  // 96 dpi

    TimelineRenderer();

    // Renders [from, to] ms (to == TimelineState::kToRightEdge: to the right edge) and returns
    // the client rectangle drawn, empty when there was nothing to draw. Re-creates the
    // picture at the client size first when the state asks for it.
    QRect render(TimelineState& state, std::int64_t from, std::int64_t to, const TimelineDocInfo& info);
    const QImage& picture() const { return m_picture; }
    // Renders since construction.
    std::size_t renderCount() const { return m_renders; }
    // The ruler labels the last render drew, left to right.
    struct Label {
        int x;
        QString text;
    };
    const std::vector<Label>& labels() const { return m_labels; }

    // Texts are set from masks drawn once each (the default) or drawn by the painter every time:
    // the plain path that the masks are checked against.
    void setTextStamps(bool on) { m_textStamps = on; }

    // The rubber band, the hover line and the play marker over the copied picture.
    static void paintOverlays(QPainter& painter, const QRect& paintRect, const TimelineState& state,
                              const std::optional<QRect>& rubberBand);

    // Font 1 (ruler labels, item numbers) and font 2 (item names), loaded from their files.
    static QFont rulerFont();
    static QFont nameFont();

private:
    struct Frame;
    void drawTimeRuler(Frame& f, int width);
    void drawBeatRuler(Frame& f, int width, int beatsPerMeasure, int tempo);
    void drawMajorTick(Frame& f, int x);
    void drawGrid(Frame& f);
    void drawItem(Frame& f, std::uint32_t id, const KelResourceInfo& entry);
    void drawLeadTime(Frame& f, const KelResourceInfo& entry, int row, QRgb hatch);
    void drawCuePoints(Frame& f, const KelResourceInfo& entry);
    bool drawWaveform(Frame& f, const KelResourceInfo& entry, double left, double right, int top, int bottom,
                      const QRect& clip);
    bool drawNotes(Frame& f, const KelResourceInfo& entry, double left, double right, int top, int bottom,
                   const QRect& clip);
    void drawName(Frame& f, const KelResourceInfo& entry, int left, int top, int bottom, QRgb color,
                  const QRect& clip);
    void drawNumber(Frame& f, std::uint32_t id, const KelResourceInfo& entry, int left, int top, int bottom);

    // The picture's texts: both fonts draw without smoothing, so a text is the same pixels
    // wherever it stands. Each is drawn once into a mask and set from it after, within clip;
    // a text whose glyphs came out smoothed all the same is drawn by the painter each time.
    enum class TextFont { Ruler, Name };
    struct Stamp {
        QImage mask;  // the text's pixels (alpha), the baseline's start at origin
        QPoint origin;
        bool usable = false;
    };
    // The masks kept at most, in bytes; past it they are drawn afresh.
    static constexpr std::size_t kMaxStampBytes = std::size_t{4} << 20;
    static constexpr int kMaxStampWidth = 4096;
    const Stamp& stampOf(const QString& s, TextFont which);
    void putText(Frame& f, int x, int top, const QString& s, TextFont which, QRgb color, const QRect& clip);

    QImage m_picture;
    QFont m_rulerFont;
    QFont m_nameFont;
    std::size_t m_renders = 0;
    std::vector<Label> m_labels;
    std::map<std::pair<TextFont, QString>, Stamp> m_stamps;
    std::size_t m_stampBytes = 0;
    bool m_textStamps = true;
    // Wave resources whose decoding failed, by id and data object: drawn with their name,
    // never decoded again.
    std::set<std::pair<std::uint32_t, const void*>> m_failedDecodes;
    // The samples a wave's stored bytes decode to, for waves whose data object holds other
    // samples (the source's, kept from an insert): the timeline shows what the Kel file will
    // play, alike before a save and after the reopen. Each knows the bytes it came from.
    struct StoredWave {
        std::vector<std::uint8_t> encoded;
        std::int32_t format = 0;
        std::int32_t rate = 0;
        std::int32_t blockAlign = 0;
        std::vector<std::int16_t> pcm;
    };
    std::map<std::pair<std::uint32_t, const void*>, StoredWave> m_storedWaves;
    // Waves whose data object holds the samples this renderer decoded into it.
    std::set<std::pair<std::uint32_t, const void*>> m_decodedInPlace;
};

}  // namespace kel::forge::views
