/*
 * Draws the timeline into a kept image, one time range per call, and paints the passing marks over
 * it separately. A render clips to the range, lays down backgrounds, ruler and grid, then items,
 * lead times and cue points, so later layers cover earlier ones. Positions, rows and selection
 * come from the timeline state, whose rebuild flag is cleared here. Text is mostly copied from
 * cached glyph masks straight into the image, past the painter and its clip, and decoded audio is
 * kept between renders.
 */
#include "kelforgeviews/TimelineRenderer.h"

#include <QBrush>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QPainter>
#include <QPen>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "dialogunits/DialogUnits.h"
#include "kelforge/KelDataAudio.h"
#include "kelforge/KelDataVorsyn.h"
#include "kelforgeviews/TimeText.h"

namespace kel::forge::views {

namespace {

// Both fonts are pinned to files so that pixels do not depend on the machine's fonts.
constexpr int kRulerFontPixels = 12;
constexpr const char* kNameFontFile = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr const char* kNameFontFamily = "DejaVu Sans";
constexpr int kNameFontPoints = 8;
// No content reaches this far (ms); beyond it doubles no longer tell milliseconds apart.
constexpr double kLastTime = 9007199254740992.0;  // 2^53

// Registers the file with Qt and takes the first family it holds. When the file can't be loaded
// the fallback name is used, and the font then depends on the machine. The caller keeps the result
// in a static so the file is registered once.
QString pinnedFamily(const char* file, const char* fallback) {
    const int id = QFontDatabase::addApplicationFont(QString::fromLatin1(file));
    const QStringList families = id >= 0 ? QFontDatabase::applicationFontFamilies(id) : QStringList();
    return families.isEmpty() ? QString::fromLatin1(fallback) : families.front();
}

// Font merging is off so that Qt does not take a missing glyph from some other installed font.
QFont pinnedFont(const QString& family) {
    QFont font(family);
    font.setWeight(QFont::Normal);
    font.setStyle(QFont::StyleNormal);
    // Hard-edged glyphs, as the rest of the picture.
    font.setStyleStrategy(static_cast<QFont::StyleStrategy>(QFont::NoAntialias | QFont::NoFontMerging));
    return font;
}

// mm:ss.mmm, as the time fields write it.
QString clockLabel(std::int64_t ms) {
    // Negative times count as zero; the cast to unsigned would turn them into huge ones.
    return QString::fromStdString(formatTimeText(static_cast<std::uint64_t>(std::max<std::int64_t>(ms, 0))));
}

}  // namespace

// What the drawing methods share during one render. It holds references to the painter and the
// state, so it must not outlive that call.
struct TimelineRenderer::Frame {
    QPainter& p;
    TimelineState& state;
    QRect clip;
    int width;
    int height;
    int rulerHeight;
    int pitch;
    QFontMetrics rulerMetrics;
    QFontMetrics nameMetrics;

    // The upper bounds are exclusive, and empty or inverted ranges draw nothing, so callers can
    // pass clamped or crossed coordinates without testing them.
    void fill(int x0, int x1, int y0, int y1, QRgb color) {
        if (x1 > x0 && y1 > y0) p.fillRect(QRect(x0, y0, x1 - x0, y1 - y0), QColor(color));
    }
    // A column [y0, y1) at x, as a line the system draws from y1 up to y0 leaves its last pixel.
    void column(int x, int y0, int y1, QRgb color) { fill(x, x + 1, y0, y1, color); }
    void row(int y, int x0, int x1, QRgb color) { fill(x0, x1, y, y + 1, color); }
    // The extra pixel leaves the line between tracks free. With a ruler of 20 and a pitch of 30,
    // row 1 fills y 51 to 79, between the lines at 50 and 80.
    int rowTop(int r) const { return rulerHeight + r * pitch + 1; }
    int rowBottom(int r) const { return rulerHeight + (r + 1) * pitch; }
};

QFont TimelineRenderer::rulerFont() {
    // The forms' pinned font.
    static const QString family = dialogunits::pinnedFamily();
    QFont font = pinnedFont(family);
    font.setPixelSize(kRulerFontPixels);
    return font;
}

QFont TimelineRenderer::nameFont() {
    static const QString family = pinnedFamily(kNameFontFile, kNameFontFamily);
    QFont font = pinnedFont(family);
    font.setPointSize(kNameFontPoints);
    return font;
}

TimelineRenderer::TimelineRenderer() : m_rulerFont(rulerFont()), m_nameFont(nameFont()) {}

// Redraws the range from top to bottom and returns the rectangle it covered, or an empty one when
// there was nothing to draw. The labels kept in m_labels are those of the latest render only.
QRect TimelineRenderer::render(TimelineState& state, std::int64_t from, std::int64_t to,
                               const TimelineDocInfo& info) {
    ++m_renders;
    m_labels.clear();
    const QSize size(std::max(1, state.clientWidth()), std::max(1, state.clientHeight()));
    // A new picture holds nothing but the ruler colour outside the range drawn now, so after a
    // rebuild or a size change the rest of the width has to be rendered as well.
    if (state.rebuild() || m_picture.size() != size) {
        m_picture = QImage(size, QImage::Format_RGB32);
        m_picture.setDotsPerMeterX(kDotsPerMeter);
        m_picture.setDotsPerMeterY(kDotsPerMeter);
        m_picture.fill(kRuler);
        state.setRebuild(false);
    }
    const int width = state.clientWidth();
    const int height = state.clientHeight();
    const int left = state.pixelX(static_cast<double>(from));
    // The repaint goes five pixels beyond the end time's own position, as far as the client
    // allows: an end at pixel 200 is redrawn up to pixel 204.
    const int right = std::min(
        to == TimelineState::kToRightEdge ? width : state.pixelX(static_cast<double>(to)) + 5, width);
    if (left > right || width <= 0 || height <= 0) return {};
    const QRect clip(left, 0, right - left, height);

    QPainter painter(&m_picture);
    painter.setClipRect(clip);
    painter.setBackgroundMode(Qt::TransparentMode);
    Frame f{painter,
            state,
            clip,
            width,
            height,
            state.rulerHeight(),
            state.trackPitch(),
            QFontMetrics(m_rulerFont, &m_picture),
            QFontMetrics(m_nameFont, &m_picture)};

    const int xEnd = state.pixelX(static_cast<double>(info.contentLength));
    f.fill(left, right, 0, f.rulerHeight, kRuler);
    f.fill(left, right, f.rulerHeight, height, kTrackArea);
    // Painted over both backgrounds, ruler included. The content may end left of the range, hence
    // the maximum.
    f.fill(std::max(left, xEnd), right, 0, height, kAfterContent);

    f.row(f.rulerHeight - 1, left, right, kTick);
    f.row(f.rulerHeight, left, right, kTick);
    for (std::size_t k = 1; k < state.tracks().size(); ++k)
        f.row(f.rulerHeight + static_cast<int>(k) * f.pitch, left, right, kSeparator);

    // The last MIDI item that starts (lead included) before the range's right edge gives the
    // beat ruler its measure and tempo.
    int beatsPerMeasure = -1;
    int tempo = -1;
    bool midiMet = false;
    if (info.measuresBeats) {
        const double tRight = state.timeAt(right);
        // The walk may stop at the first item beyond the edge because byLead is ordered by start
        // with lead. Each song met overwrites the values of the one before, so the last one wins.
        for (const auto& [lead, id] : state.byLead()) {
            if (static_cast<double>(lead) >= tRight) break;
            const KelResourceInfo* e = state.entry(id);
            if (!e || e->type != static_cast<int>(KelLayoutType::Midi)) continue;
            if (const auto* song = dynamic_cast<const KelDataVorsyn*>(e->data.get())) {
                beatsPerMeasure = song->getBeatsPerMeasure();
                tempo = song->getTempo();
                midiMet = true;
            }
        }
    }
    // Without a song, or with one that gives neither measure nor tempo, the ruler shows clock
    // time.
    if (!midiMet || (beatsPerMeasure == -1 && tempo == -1))
        drawTimeRuler(f, width);
    else
        drawBeatRuler(f, width, beatsPerMeasure, tempo);

    if (state.gridlines()) drawGrid(f);

    const std::vector<std::uint32_t> ids = state.itemsToDraw(left, right);
    for (const std::uint32_t id : ids)
        if (const KelResourceInfo* e = state.entry(id)) drawItem(f, id, *e);
    // The hatches get a pass of their own after all item boxes, so that no box covers a
    // neighbour's lead time. The cue points follow in a third pass for the same reason.
    for (const std::uint32_t id : ids) {
        const KelResourceInfo* e = state.entry(id);
        if (!e || e->lead == 0) continue;
        drawLeadTime(f, *e, state.rowOf(e->type, e->channel), kLeadHatch);
        if (e->type == static_cast<int>(KelLayoutType::Image) ||
            e->type == static_cast<int>(KelLayoutType::AnimationFrame)) {
            const int other = e->type == static_cast<int>(KelLayoutType::Image)
                                  ? static_cast<int>(KelLayoutType::AnimationFrame)
                                  : static_cast<int>(KelLayoutType::Image);
            // An image or animation item also marks the first row of the other type, in a second
            // colour; a negative row means there is none to mark.
            const int shadowRow = state.firstRowOfType(other);
            if (shadowRow >= 0) drawLeadTime(f, *e, shadowRow, kShadowLeadHatch);
        }
    }
    for (const std::uint32_t id : ids)
        if (const KelResourceInfo* e = state.entry(id)) drawCuePoints(f, *e);

    f.fill(xEnd, xEnd + 2, 0, height, kContentEnd);
    return clip;
}

void TimelineRenderer::drawMajorTick(Frame& f, int x) {
    f.column(x, f.rulerHeight + 1, f.height, kSeparator);
    f.column(x, f.rulerHeight - 6, f.rulerHeight + 1, kTick);
}

void TimelineRenderer::drawTimeRuler(Frame& f, int width) {
    const double zoom = f.state.zoom();
    const double origin = f.state.origin();
    const double span = width / zoom;
    const double magnitude = std::log10(span * 0.2);
    double r = 50 / zoom;
    // The major interval: the next multiple of a power of ten above 50 pixels.
    if (magnitude > 0) {
        const double h = std::pow(10.0, std::trunc(magnitude));
        const double whole = std::trunc(r);
        r = whole - std::fmod(whole, h) + h;
    } else {
        // For spans of 5 ms or less the interval is a fraction of a ms. At 1000 pixels wide and
        // 1000 pixels per ms, h is 10 and 0.05 ms is raised to 0.1 ms.
        const double h = std::pow(10.0, 1 - std::trunc(magnitude));
        r = std::trunc(r * h) / h + 1 / h;
    }
    // A zoom of zero ends up here as NaN, which the negated comparison catches.
    if (!(r > 0) || !std::isfinite(r)) return;
    const double first = (std::trunc(origin / r) - 1) * r;
    const double last = (std::trunc((origin + span) / r) + 1) * r;
    // Ticks stand at least 5 pixels apart, so a ruler has no more steps than this; where the
    // times are too fine for doubles to tell apart the count ends the walk.
    const long long maxSteps = 2LL * (width / 5) + 40;
    const int textHeight = f.rulerMetrics.height();
    int lastX = -1;
    for (long long counter = 0; counter < maxSteps && lastX < width; ++counter) {
        // Multiplied from the counter instead of summed up, so rounding errors don't build up and
        // every tenth step is exactly a major tick. The walk starts before the origin to keep that
        // phase.
        const double o = first + static_cast<double>(counter) * r / 10;
        if (!(o < last) || o > kLastTime) break;
        if (o < origin) continue;
        const int x = f.state.pixelX(o);
        lastX = x;
        if (counter % 10 == 0) {
            drawMajorTick(f, x);
            // Labels are recorded for the whole width even when only a small range is redrawn; the
            // clip limits just the drawing.
            m_labels.push_back({x, clockLabel(static_cast<std::int64_t>(o))});
            putText(f, x, f.rulerHeight - textHeight - 7, m_labels.back().text, TextFont::Ruler, kTick,
                    f.clip);
        } else {
            f.column(x, f.rulerHeight - 3, f.rulerHeight + 1, kTick);
        }
    }
}

void TimelineRenderer::drawBeatRuler(Frame& f, int width, int beatsPerMeasure, int tempo) {
    if (tempo < 1) {
        drawTimeRuler(f, width);
        return;
    }
    // Whole ms per beat: a tempo of 120 gives 500, 130 gives 461. Above 60000 the division gives
    // zero, which the minimum of 1 turns into a usable step.
    const std::int64_t beat = std::max<std::int64_t>(1, 60000 / tempo);
    const int b = beatsPerMeasure;
    const QString templ = QString::fromLatin1(b >= 1 ? "00.00.000" : "0000.000");
    const int c = f.rulerMetrics.horizontalAdvance(templ);
    const int textHeight = f.rulerMetrics.height();
    const double zoom = f.state.zoom();
    const double origin = f.state.origin();
    // No content reaches 2^53 ms; beyond it doubles no longer tell beats apart.
    const double end = std::min(origin + width / zoom, kLastTime);
    // The ticks stand on the beats: the first at the beat boundary at or before the origin.
    auto index =
        static_cast<std::int64_t>(std::floor(std::min(origin, kLastTime) / static_cast<double>(beat)));
    int lastX = -1;
    std::optional<int> lastLabelX;
    while (lastX < width) {
        const double o = static_cast<double>(index) * static_cast<double>(beat);
        if (!(o < end)) break;
        const int x = f.state.pixelX(o);
        lastX = x;
        // The beats [index, next) all fall on this pixel: a minor tick when one of them is no
        // measure start, a major one (labelled as the first) when one of them is.
        const auto next =
            std::max(index + 1, static_cast<std::int64_t>(std::ceil(
                                    std::min(f.state.timeAt(x + 1), kLastTime) / static_cast<double>(beat))));
        std::int64_t major = index;
        // The first measure start at or after index: beat 5 in measures of 4 gives (5 + 3) / 4 * 4
        // = 8. Without a measure each beat counts as major.
        if (b >= 1) major = (index + b - 1) / b * b;
        const bool hasMajor = major < next;
        const bool hasMinor = b >= 1 && (next - index > 1 || index % b != 0);
        index = next;
        if (hasMinor) f.column(x, f.rulerHeight - 3, f.rulerHeight + 1, kTick);
        if (!hasMajor) continue;
        drawMajorTick(f, x);
        // A label is left out when it would stand closer than a label's width and a third to the
        // last one: with a width of 60 it needs more than 80 pixels. The tick is drawn all the
        // same.
        if (lastLabelX && !(*lastLabelX + c + c / 3 < x)) continue;
        lastLabelX = x;
        char text[64];
        // Measures count from zero, so beat 8 in measures of 4 reads 02.00.000. Without a measure
        // the running beat number is written.
        if (b >= 1)
            std::snprintf(text, sizeof text, "%02lld.%02lld.000", static_cast<long long>(major / b),
                          static_cast<long long>(major % b));
        else
            std::snprintf(text, sizeof text, "%04lld.000", static_cast<long long>(major));
        m_labels.push_back({x, QString::fromLatin1(text)});
        putText(f, x, f.rulerHeight - textHeight - 7, m_labels.back().text, TextFont::Ruler, kTick, f.clip);
    }
}

void TimelineRenderer::drawGrid(Frame& f) {
    const int fps = std::clamp(f.state.framesPerSecond(), 1, 1000);
    // Rounded as in moveSnapUnit, so that snapped items meet the lines. The clamped rate keeps the
    // step at 1 ms or more, and the walk needs that to advance.
    const auto step = static_cast<std::int64_t>(std::floor(1000.0 / fps + 0.5));
    const double from = std::clamp(f.state.timeAt(f.clip.left()), 0.0, kLastTime);
    const double to = std::min(f.state.timeAt(f.clip.right() + 1), kLastTime);
    const auto frameAt = [&](double t) {
        return static_cast<std::int64_t>(std::ceil(t / static_cast<double>(step))) * step;
    };
    // Frames closer than a pixel share one line: the walk goes on from the next pixel.
    for (std::int64_t t = frameAt(from); static_cast<double>(t) <= to;
         t = std::max(t + step, frameAt(std::min(f.state.timeAt(f.state.pixelX(static_cast<double>(t)) + 1),
                                                 kLastTime)))) {
        const int x = f.state.pixelX(static_cast<double>(t));
        // Dotted from the client's bottom edge up, every other pixel.
        for (int y = f.height; y > f.rulerHeight; y -= 2) f.fill(x, x + 1, y, y + 1, kFrameGrid);
    }
}

void TimelineRenderer::drawItem(Frame& f, std::uint32_t id, const KelResourceInfo& entry) {
    TimelineState& s = f.state;
    const int r = s.rowOf(entry.type, entry.channel);
    const int top = f.rowTop(r);
    const int bottom = f.rowBottom(r);
    const double origin = s.origin();
    const double zoom = s.zoom();
    // The edges stay doubles because waveform and notes are laid out over the item's full width,
    // even when most of it is off screen. Only the clamped copies become ints, since a long item
    // at high zoom would overflow them.
    double leftD = std::trunc((static_cast<double>(entry.start) - origin) * zoom);
    double rightD = std::trunc((static_cast<double>(entry.end) - origin) * zoom);
    if (rightD - leftD < TimelineState::kMinItemPixels) rightD = leftD + TimelineState::kMinItemPixels;
    const auto px = [&](double x) {
        return static_cast<int>(std::clamp(x, -1.0 * TimelineState::kPixelMargin,
                                           static_cast<double>(f.width + TimelineState::kPixelMargin)));
    };
    const int left = px(leftD);
    const int right = px(rightD);

    const bool visual = entry.type == static_cast<int>(KelLayoutType::Image) ||
                        entry.type == static_cast<int>(KelLayoutType::AnimationFrame);
    if (visual) {
        const int other = entry.type == static_cast<int>(KelLayoutType::Image)
                              ? static_cast<int>(KelLayoutType::AnimationFrame)
                              : static_cast<int>(KelLayoutType::Image);
        const int shadowRow = s.firstRowOfType(other);
        // The shadow takes the item's full width in the other type's first row, before the item
        // itself is drawn in its own.
        if (shadowRow >= 0) f.fill(left, right, f.rowTop(shadowRow), f.rowBottom(shadowRow), kShadow);
    }

    const bool selected = s.selection().count(id) != 0;
    const QRgb border = selected ? kSelectedBorder : kBorder;
    const QRgb textColor = selected ? qRgb(0, 0, 0) : qRgb(255, 255, 255);
    f.fill(left, right, top, bottom, selected ? kSelectedFill : kFill);
    // Two nested rings make the border's top, right and bottom. The left side is the five-pixel
    // band drawn after them, which later carries the number.
    for (int in = 0; in < 2; ++in) {
        f.row(top + in, left, right - 1 - in, border);
        f.column(right - 1 - in, top + in, bottom - 1 - in, border);
        f.row(bottom - 1 - in, left + 1, right - in, border);
    }
    f.fill(left, left + 5, top, bottom, border);

    // The content is inset by 8 pixels at the sides and 3 above and below. QRect corners are
    // inclusive, hence the minus ones; an item 16 pixels wide gets an empty rectangle, so neither
    // name nor waveform.
    const QRect content =
        QRect(QPoint(left + 8, top + 3), QPoint(right - 8 - 1, bottom - 3 - 1)).intersected(f.clip);
    bool nameInstead = false;
    if (entry.type == static_cast<int>(KelLayoutType::Wave)) {
        nameInstead = !drawWaveform(f, entry, leftD, rightD, top, bottom, content);
    } else if (entry.type == static_cast<int>(KelLayoutType::Midi)) {
        nameInstead = !drawNotes(f, entry, leftD, rightD, top, bottom, content);
    } else {
        nameInstead = true;
    }
    if (nameInstead) drawName(f, entry, left, top, bottom, textColor, content);
    drawNumber(f, id, entry, left, top, bottom);
}

// Returns false only when decoding failed, which makes drawItem write the name instead. Missing
// audio data, other formats and empty samples return true and leave the box blank.
bool TimelineRenderer::drawWaveform(Frame& f, const KelResourceInfo& entry, double left, double right,
                                    int top, int bottom, const QRect& clip) {
    auto* audio = dynamic_cast<KelDataAudio*>(entry.data.get());
    if (!audio) return true;
    if (audio->format != KelDataAudio::kFormatSpeech && audio->format != KelDataAudio::kFormatAdpcm &&
        audio->format != KelDataAudio::kFormatAac)
        return true;
    // The data object's address is part of the key, so an entry given a different object is tried
    // afresh.
    const std::pair<std::uint32_t, const void*> key{entry.id, audio};
    if (m_failedDecodes.count(key)) return false;
    const std::vector<std::int16_t>* samples = &audio->pcm;
    try {
        if (!audio->hasPcm && audio->pcm.empty()) {
            // Decoded on the first render and kept in the data object.
            audio->decodeToPcm();
            m_decodedInPlace.insert(key);
        } else if (!audio->encoded.empty() && !m_decodedInPlace.count(key)) {
            StoredWave& stored = m_storedWaves[key];
            // The stored copy is used again only while format, rate, alignment and every encoded
            // byte still match; otherwise it is decoded anew.
            if (stored.format != audio->format || stored.rate != audio->rate ||
                stored.blockAlign != audio->blockAlign || !(audio->encoded == stored.encoded)) {
                KelDataAudio copy;
                copy.format = audio->format;
                copy.rate = audio->rate;
                copy.blockAlign = audio->blockAlign;
                copy.encoded =
                    KelRawData(std::vector<std::uint8_t>(audio->encoded.begin(), audio->encoded.end()));
                copy.decodeToPcm();
                stored.encoded.assign(audio->encoded.begin(), audio->encoded.end());
                stored.format = audio->format;
                stored.rate = audio->rate;
                stored.blockAlign = audio->blockAlign;
                stored.pcm = std::move(copy.pcm);
            }
            samples = &stored.pcm;
        }
    } catch (const std::exception&) {
        m_storedWaves.erase(key);
        // Remembered so that a wave that can't be decoded is not tried again at each render.
        m_failedDecodes.insert(key);
        return false;
    }
    const std::vector<std::int16_t>& pcm = *samples;
    const double n = static_cast<double>(pcm.size());
    const double w = std::max(0.0, right - left);
    if (pcm.empty() || w <= 0 || clip.isEmpty()) return true;
    const double perColumn = n / w;
    const int centre = top + (bottom - top) / 2;
    // Negative because y grows downwards. The full 16-bit range spans the box height less two
    // pixels: at a height of 42, a sample of 16384 lies 10 pixels above the centre.
    const double scale = -static_cast<double>(bottom - top - 2) / 65536;
    // Only the columns inside the clip are worked out.
    const double jFrom = std::max(0.0, clip.left() - left);
    const double jTo = std::min(w, clip.right() + 1 - left);
    for (double j = jFrom; j < jTo; ++j) {
        auto first = static_cast<std::size_t>(std::trunc(j * perColumn));
        if (first >= pcm.size()) break;
        // A column shows the lowest and highest of its samples. 44100 samples over 300 columns
        // give 147 each; 100 over 400 would give none, so at least one is read and each sample
        // fills four columns.
        const std::size_t count = std::max<std::size_t>(1, static_cast<std::size_t>(std::trunc(perColumn)));
        const std::size_t last = std::min(pcm.size(), first + count);
        const auto [lo, hi] = std::minmax_element(pcm.begin() + static_cast<std::ptrdiff_t>(first),
                                                  pcm.begin() + static_cast<std::ptrdiff_t>(last));
        const int x = static_cast<int>(left + j);
        const int yHigh = centre + static_cast<int>(std::trunc(*hi * scale));
        const int yLow = centre + static_cast<int>(std::trunc(*lo * scale));
        // Equal samples would leave the column without height, so silence still shows as a line
        // one pixel thick.
        const int yEnd = *hi == *lo ? yHigh + 1 : yLow;
        f.fill(x, x + 1, std::max(yHigh, clip.top()), std::min(yEnd, clip.bottom() + 1), kWaveform);
    }
    return true;
}

bool TimelineRenderer::drawNotes(Frame& f, const KelResourceInfo& entry, double left, double right, int top,
                                 int bottom, const QRect& clip) {
    auto* song = dynamic_cast<KelDataVorsyn*>(entry.data.get());
    if (!song) return false;
    // An unset length counts as zero, and the box then stays blank; dividing by it below would
    // place no note.
    const double duration = entry.length == KelResourceInfo::kUnset ? 0 : entry.length;
    if (duration <= 0) return true;
    const double w = std::max(0.0, right - left);
    const int h = bottom - top;
    const int channel = song->displayChannel;
    const int count = song->getChannelNoteCount(channel);
    struct Held {
        int pitch;
        double x;
    };
    std::vector<Held> held;
    f.p.save();
    // Replaces the render's clip, which is fine because the rectangle was already cut to it. The
    // restore at the end puts the old clip back, so the loop leaves by break and not by return.
    f.p.setClipRect(clip);
    const auto bar = [&](double x0, double length, int y) {
        const auto clampX = [&](double x) {
            return static_cast<int>(std::clamp(x, -1.0 * TimelineState::kPixelMargin,
                                               static_cast<double>(f.width + TimelineState::kPixelMargin)));
        };
        const int a = clampX(x0);
        const int b = clampX(x0 + length);
        f.column(a, y - 1, y + 2, kNotes);
        f.row(y, a, b, kNotes);
        f.column(b, y - 1, y + 2, kNotes);
    };
    bool ok = true;
    double previousX = -1e300;
    // Stops at the first note past the right edge, which relies on the notes coming in order of
    // time. The huge negative start value lets the first note through.
    for (int i = 0; i < count && previousX < f.width; ++i) {
        kel::model::KelEventNote note;
        if (!song->getChannelNote(channel, i, note)) {
            ok = false;
            break;
        }
        const int pitch = std::clamp(note.getKey() + 12 * note.getOctaveShift() + 45, 21, 119);
        // The height above the bottom is in proportion to the pitch: in a box of 49 pixels, pitch
        // 60 lies 60 * 49 / 98 = 30 pixels up.
        const int y = bottom - pitch * h / 98;
        const double x = left + std::trunc(static_cast<double>(note.getTime()) / duration * w);
        previousX = x;
        // A gate this high draws nothing yet: the note is held until a later one of the same pitch
        // ends it.
        if (note.getGate() >= 255) {
            held.push_back({pitch, x});
            continue;
        }
        double start = x;
        double length = std::max(1.0, std::trunc(w * note.getGate() / duration));
        const auto pending =
            std::find_if(held.begin(), held.end(), [&](const Held& e) { return e.pitch == pitch; });
        // Joins the held note and this one into a single bar: held from x = 100, continued at 160
        // with a length of 20, it runs from 100 to 180.
        if (pending != held.end()) {
            length += x - pending->x;
            start = pending->x;
            held.erase(pending);
        }
        bar(start, length, y);
    }
    // Notes still held at the end run on to the client's right edge, where the clip cuts them off
    // at the content.
    if (ok)
        for (const Held& e : held) bar(e.x, f.width - e.x, bottom - e.pitch * h / 98);
    f.p.restore();
    return ok;
}

void TimelineRenderer::drawName(Frame& f, const KelResourceInfo& entry, int left, int top, int bottom,
                                QRgb color, const QRect& clip) {
    if (clip.isEmpty()) return;
    const int textHeight = f.nameMetrics.height();
    // Centres the text in the box: with top 50, bottom 80 and a text height of 14 the text starts
    // at 80 - 22 = 58, leaving 8 pixels on both sides.
    putText(f, left + 8, bottom - (textHeight + bottom - top) / 2, QString::fromStdString(entry.name),
            TextFont::Name, color, clip);
}

void TimelineRenderer::drawNumber(Frame& f, std::uint32_t id, const KelResourceInfo& entry, int left, int top,
                                  int bottom) {
    int v = static_cast<int>(id);
    if (entry.data) entry.data->getListAttribute(v);
    // The number is stacked one digit to a line to fit the narrow band: 247 becomes 2, 4 and 7.
    // From 1000 on the first line holds all digits above the tens, so 1234 gives 12, 3 and 4.
    std::vector<QString> lines;
    if (v >= 100) lines.push_back(QString::number(v / 100));
    if (v >= 10) lines.push_back(QString::number(v % 100 / 10));
    lines.push_back(QString::number(v % 10));
    const QRect band = QRect(left, top, 5, bottom - top).intersected(f.clip);
    if (band.isEmpty()) return;
    const int d = 4 * f.rulerMetrics.height() / 5;
    // Centres the stack: three lines of 12 pixels in a height of 46 start 5 pixels below the top.
    const int first = top + (bottom - top - static_cast<int>(lines.size()) * d) / 2;
    for (std::size_t i = 0; i < lines.size(); ++i)
        putText(f, left, first + static_cast<int>(i) * d, lines[i], TextFont::Ruler, qRgb(255, 255, 255),
                band);
}

// Renders a text once per font and keeps its mask. The colour is not part of the key, since
// putText applies it.
const TimelineRenderer::Stamp& TimelineRenderer::stampOf(const QString& s, TextFont which) {
    const auto key = std::make_pair(which, s);
    if (const auto it = m_stamps.find(key); it != m_stamps.end()) return it->second;
    // Over the limit the whole cache is dropped, before the new stamp goes in. A reference
    // returned earlier is then dead, so a caller must finish with one stamp before asking for the
    // next.
    if (m_stampBytes > kMaxStampBytes) {
        m_stamps.clear();
        m_stampBytes = 0;
    }
    Stamp& stamp = m_stamps[key];
    const QFont& font = which == TextFont::Name ? m_nameFont : m_rulerFont;
    // The mask has the picture's resolution, which sizes the name font's points.
    QImage probe(1, 1, QImage::Format_ARGB32_Premultiplied);
    probe.setDotsPerMeterX(kDotsPerMeter);
    probe.setDotsPerMeterY(kDotsPerMeter);
    const QFontMetrics metrics(font, &probe);
    // Room around the glyphs' bounds for whatever a glyph sets beyond them.
    const int margin = metrics.height() / 2;
    const QRect area = metrics.boundingRect(s).adjusted(-margin, -margin, margin, margin);
    // A text far wider than any picture is left to the painter.
    if (area.width() > kMaxStampWidth || area.height() > kMaxStampWidth) return stamp;
    stamp.mask = QImage(area.size(), QImage::Format_ARGB32_Premultiplied);
    stamp.mask.setDotsPerMeterX(kDotsPerMeter);
    stamp.mask.setDotsPerMeterY(kDotsPerMeter);
    stamp.mask.fill(Qt::transparent);
    // The pen position within the mask. The bounds are relative to the pen, so their corner is
    // normally negative: a corner at (-7, -19) puts the pen at (7, 19).
    stamp.origin = -area.topLeft();
    m_stampBytes += static_cast<std::size_t>(stamp.mask.sizeInBytes());
    {
        QPainter painter(&stamp.mask);
        painter.setFont(font);
        painter.setPen(QColor(255, 255, 255));
        painter.drawText(stamp.origin, s);
    }
    // Glyphs drawn without smoothing set whole pixels; any other coverage is left to the painter.
    stamp.usable = true;
    for (int y = 0; y < stamp.mask.height() && stamp.usable; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(stamp.mask.constScanLine(y));
        for (int x = 0; x < stamp.mask.width(); ++x)
            if (qAlpha(line[x]) != 0 && qAlpha(line[x]) != 255) {
                stamp.usable = false;
                break;
            }
    }
    return stamp;
}

void TimelineRenderer::putText(Frame& f, int x, int top, const QString& s, TextFont which, QRgb color,
                               const QRect& clip) {
    const QFontMetrics& metrics = which == TextFont::Name ? f.nameMetrics : f.rulerMetrics;
    const int baseline = top + metrics.ascent();
    const Stamp* stamp = m_textStamps ? &stampOf(s, which) : nullptr;
    if (!stamp || !stamp->usable) {
        f.p.save();
        // This replaces the render's clip and does not narrow it, so callers pass a rectangle that
        // already lies within f.clip.
        f.p.setClipRect(clip);
        f.p.setFont(which == TextFont::Name ? m_nameFont : m_rulerFont);
        f.p.setPen(QColor(color));
        f.p.drawText(x, baseline, s);
        f.p.restore();
        return;
    }
    // The text's pixels in its colour, as the painter sets them on the picture.
    const QPoint at(x - stamp->origin.x(), baseline - stamp->origin.y());
    // The painter's clip does not apply to direct writes, so the clip is applied by hand. Cutting
    // to the picture as well keeps the scan lines and pixel indices in bounds.
    const QRect target = QRect(at, stamp->mask.size()).intersected(clip).intersected(m_picture.rect());
    const QRgb pixel = color | 0xFF000000u;
    for (int y = target.top(); y <= target.bottom(); ++y) {
        const auto* mask = reinterpret_cast<const QRgb*>(stamp->mask.constScanLine(y - at.y()));
        auto* line = reinterpret_cast<QRgb*>(m_picture.scanLine(y));
        for (int px = target.left(); px <= target.right(); ++px)
            if (qAlpha(mask[px - at.x()]) != 0) line[px] = pixel;
    }
}

void TimelineRenderer::drawLeadTime(Frame& f, const KelResourceInfo& entry, int row, QRgb hatch) {
    // Taken as a double so that a lead longer than the start gives a negative time and does not
    // wrap around. A start of 1000 with a lead of 300 is hatched from 700 to 1000.
    const double start = entry.start;
    const int x0 = f.state.pixelX(start - entry.lead);
    const int x1 = f.state.pixelX(start);
    if (x1 <= x0) return;
    f.p.fillRect(QRect(x0, f.rowTop(row), x1 - x0, f.rowBottom(row) - f.rowTop(row)),
                 QBrush(QColor(hatch), Qt::BDiagPattern));
}

void TimelineRenderer::drawCuePoints(Frame& f, const KelResourceInfo& entry) {
    if (!entry.data) return;
    std::vector<int> cues;
    entry.data->getContents(cues);
    const int top = f.clip.top();
    const int bottom = f.clip.bottom() + 1;
    for (std::size_t k = 0; k < cues.size(); ++k) {
        // Cue times count from the item's start: 200 on an item starting at 1000 stands at 1200.
        const int x = f.state.pixelX(static_cast<double>(entry.start) + cues[k]);
        f.fill(x, x + 2, top, bottom, kCuePoint);
        // The hooks of even cues point right and those of odd cues left, so that two in a row look
        // like a pair of brackets.
        const int a = k % 2 == 0 ? x : x - 10;
        f.fill(a, a + 10, top, top + 2, kCuePoint);
        f.fill(a, a + 10, bottom - 2, bottom, kCuePoint);
    }
}

// Paints through the given painter and leaves the kept picture alone, so the hover line, the band
// and the play marker can move without a new render.
void TimelineRenderer::paintOverlays(QPainter& painter, const QRect& paintRect, const TimelineState& state,
                                     const std::optional<QRect>& rubberBand) {
    if (rubberBand) {
        painter.save();
        painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
        painter.setBackgroundMode(Qt::OpaqueMode);
        // XOR with black changes nothing, so the gaps between the dots leave the picture as it
        // was.
        painter.setBackground(QColor(0, 0, 0));
        painter.setPen(QPen(QColor(kRubberBand), 0, Qt::DotLine));
        painter.setBrush(Qt::NoBrush);
        // A band dragged up or to the left has negative sizes, which normalized turns round.
        painter.drawRect(rubberBand->normalized());
        painter.restore();
    }
    const int hover = state.hoverX();
    // The -1 that leave reports lies left of a normal paint rectangle, so no line is drawn then.
    if (hover >= paintRect.left() && hover <= paintRect.right())
        painter.fillRect(QRect(hover, paintRect.top(), 1, paintRect.height()), QColor(kHoverLine));
    if (state.playPosition() >= 0) {
        const int x = state.pixelX(state.playPosition());
        const QRect marker(x, paintRect.top(), 2, paintRect.height());
        if (marker.intersects(paintRect)) painter.fillRect(marker, QColor(kPlayMarker));
    }
}

}  // namespace kel::forge::views
