/*
 * Turns the animation packets of a model's first track into pictures with masks, by driving a
 * callback-based engine. An image-data packet restarts the engine on its bytes and runs it to the
 * header; a later packet names a frame, which is decoded, drawn shape by shape and appended to the
 * output. The engine works in steps: a callback may leave a resume point in m_pending, and pump
 * keeps calling it until the wanted event comes. Windows that follow on from each other keep the
 * cursor and the last frame.
 */
#include "kelforgedecoders/KelMorphDecoder.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "kelmodel/KelEvent.h"
#include "kelmodel/KelEventAnimPkt.h"
#include "kelmodel/KelFile.h"
#include "kelraster/DeviceContext.h"

namespace kel::forge {

using animengines::EngineDataRequest;
using animengines::EngineResumePoint;

namespace {

constexpr std::size_t kWorkSize = 65536;
constexpr int kMorphFormat = 1;
constexpr raster::ColorRef kWhite = 0xFFFFFF;

// An abort or a failure ends a run whatever it was started for, so pump does not wait for an event
// that will not come.
bool isFinal(unsigned kind, unsigned finalKind) {
    return kind == finalKind || kind == animengines::MORPH_KEL_ABORT || kind == animengines::MORPH_KEL_FAIL;
}

const char* failureText(std::uint32_t code) {
    switch (code) {
        case MORPH_ERROR_VERSION:
            return KelMorphDecoder::kVersionMismatch;
        case MORPH_ERROR_CORRUPT:
            return KelMorphDecoder::kCorrupted;
        case MORPH_ERROR_FRAME:
            return KelMorphDecoder::kBadFrameId;
        case MORPH_ERROR_MEMORY:
            return KelMorphDecoder::kOutOfMemory;
        default:
            return KelMorphDecoder::kUnknownStatus;
    }
}

// The bitmap's colours as a 24-bit picture, as KelImage::fromBitmap gives them: the bitmap's words
// are 0x00RRGGBB already, so its rows are copied (a frame is drawn far faster than the DIB road
// would read it back).
imagecodec::KelImage pictureOf(const raster::Bitmap32& bitmap) {
    const auto width = static_cast<std::uint32_t>(bitmap.width());
    const auto height = static_cast<std::uint32_t>(bitmap.height());
    imagecodec::KelImage image(24, width, height);
    const std::span<std::uint32_t> pixels = image.mutablePixels();
    for (std::uint32_t y = 0; y < height; ++y) {
        const std::uint32_t* row = raster::pixelRow(bitmap, static_cast<std::int32_t>(y));
        std::uint32_t* out = pixels.data() + std::size_t{y} * width;
        for (std::uint32_t x = 0; x < width; ++x) out[x] = row[x] & 0x00FFFFFF;
    }
    return image;
}

}  // namespace

KelMorphDecoder::KelMorphDecoder() : m_work(kWorkSize) {
    m_shapes[MORPH_POLYLINE_DELTA] = std::make_unique<KelSimPolylineShape>();
    m_shapes[MORPH_RECTANGLE] = std::make_unique<KelSimRectShape>();
    m_shapes[MORPH_ELLIPSE] = std::make_unique<KelSimEllipseShape>();
    m_shapes[MORPH_POLYGON_DELTA] = std::make_unique<KelSimPolygonShape>();
}

// Finishes a waiting run while the members still exist: the engine holds this object as its
// handle, and the last step may still call back into it.
KelMorphDecoder::~KelMorphDecoder() {
    if (m_pending) {
        const EngineResumePoint next = *m_pending;
        m_pending.reset();
        morphdec_abort();
        next.continuation(next.runId);
    }
}

// Never below 1, so an empty rectangle still gives the engine and the bitmaps a size.
std::int32_t KelMorphDecoder::width() const {
    return std::max<std::int32_t>(m_rectangle.right - m_rectangle.left, 1);
}

std::int32_t KelMorphDecoder::height() const {
    return std::max<std::int32_t>(m_rectangle.bottom - m_rectangle.top, 1);
}

KelDecoder& KelMorphDecoder::configure(const model::KelFile& model, KelDecoderFormat& format,
                                       const KelDecoderRect& rectangle, const void*) {
    format.samplingRate = 0;
    format.channels = 0;
    m_model = &model;
    m_cursor = 0;
    m_rectangle = rectangle;
    m_prepared = false;
    reset();
    return *this;
}

int KelMorphDecoder::reset() {
    // -1 differs from the start of a window at 0 or later, so the next decode sees a break, resets
    // again and rewinds m_cursor, which is not touched here.
    m_lastWindowEnd = -1.0;
    m_last.reset();
    m_header = {};
    m_haveHeader = false;
    m_errorCode = 0;
    if (m_prepared) {
        morphdec_abort();
        m_prepared = false;
    }
    setupEngine();
    return 0;
}

void KelMorphDecoder::setupEngine() {
    // A run of ours still waiting ends here, so that the engine keeps no continuation of it.
    if (m_pending) {
        const EngineResumePoint next = *m_pending;
        m_pending.reset();
        morphdec_abort();
        next.continuation(next.runId);
    }
    m_frame.reset();
    morphdec_setup(m_work.data(), m_work.size(), static_cast<std::uint32_t>(width()),
                   static_cast<std::uint32_t>(height()));
}

void KelMorphDecoder::callback(unsigned kind, animengines::EngineHandle handle, void* data) {
    reinterpret_cast<KelMorphDecoder*>(handle)->onEvent(kind, data);
}

// The engine cannot carry an exception: failures are recorded here and thrown by pump.
void KelMorphDecoder::onEvent(unsigned kind, void* data) {
    m_lastKind = kind;
    switch (kind) {
        case animengines::MORPH_KEL_ABORT:
            m_pending.reset();
            break;
        case animengines::MORPH_KEL_FAIL:
            m_pending.reset();
            m_errorCode = *static_cast<const std::uint32_t*>(data);
            // The first failure is the one reported; later ones do not replace its text.
            if (!m_failure) m_failure = failureText(m_errorCode);
            break;
        case animengines::MORPH_KEL_GET_DATA: {
            const auto* request = static_cast<const EngineDataRequest*>(data);
            // Stored before the bounds check, so that pump still has a step to resume when the
            // request is rejected, and can abort the run there.
            if (request->continuation) m_pending = EngineResumePoint{request->continuation, request->runId};
            if (m_data.size() < request->offset) {
                m_errorCode = MORPH_ERROR_CORRUPT;
                if (!m_failure) m_failure = kDataOutsideBounds;
                break;
            }
            // Copies only what is left: with 100 bytes of data, an offset of 90 and a count of 32,
            // 10 bytes are copied.
            const std::size_t count = std::min<std::size_t>(request->count, m_data.size() - request->offset);
            if (count != 0) std::memcpy(request->buffer, m_data.data() + request->offset, count);
            break;
        }
        case animengines::MORPH_KEL_GET_SIZE:
            *static_cast<std::uint32_t*>(data) =
                static_cast<std::uint32_t>(std::min<std::size_t>(m_data.size(), UINT32_MAX));
            break;
        case animengines::MORPH_KEL_HEADER: {
            const auto* header = static_cast<const MorphHeader*>(data);
            // Two 16-bit fields share each of the last two words, the first in the low half: 12
            // frames and 3 key frames give 0x0003000C. renderAllFrames takes the frame count back
            // out of the third word.
            m_header = {header->value, header->version | (std::uint32_t{header->frameInterval} << 16),
                        header->frameCount | (std::uint32_t{header->keyFrameCount} << 16)};
            m_haveHeader = true;
            m_pending.reset();
            break;
        }
        case animengines::MORPH_KEL_YIELD:
            m_pending = *static_cast<const EngineResumePoint*>(data);
            break;
        case animengines::MORPH_KEL_FRAME:
            m_frame = *static_cast<const MorphFrame*>(data);
            m_pending.reset();
            break;
        case 7:
            break;
        default:
            m_errorCode = 6;
            if (!m_failure) m_failure = kUnknownStatus;
            break;
    }
}

// Resumes the engine step by step until finalKind, an abort or a failure arrives, or nothing is
// left to resume, then throws what onEvent recorded. An exception may leave from here because no
// engine call is on the stack any more.
void KelMorphDecoder::pump(unsigned finalKind) {
    while (!isFinal(m_lastKind, finalKind) && m_pending) {
        // Copied and cleared first, because the continuation may call back and store the next
        // resume point in m_pending.
        const EngineResumePoint next = *m_pending;
        m_pending.reset();
        if (m_failure) morphdec_abort();  // the run ends with MORPH_KEL_ABORT at this step
        next.continuation(next.runId);
    }
    if (m_failure) {
        // The text is copied out and the state cleared before the throw, so that the next run does
        // not report this failure again.
        const std::string failure = *m_failure;
        m_failure.reset();
        m_frame.reset();
        throw std::runtime_error(failure);
    }
}

// Needs m_data filled and setupEngine called. Returning without a throw does not prove that a
// header came, as an abort also ends the run; m_haveHeader tells.
void KelMorphDecoder::runToHeader() {
    m_errorCode = 0;
    m_prepared = true;
    m_haveHeader = false;
    // Overwrites the kind left by the run before, which could otherwise end pump's loop at once.
    m_lastKind = ~0u;
    morphdec_start(reinterpret_cast<animengines::EngineHandle>(this), callback);
    pump(animengines::MORPH_KEL_HEADER);
}

// Gives false when the run ends without a frame and without a recorded failure; a recorded failure
// throws out of pump.
bool KelMorphDecoder::decodeFrame(std::uint32_t number) {
    m_errorCode = 0;
    m_frame.reset();
    m_lastKind = ~0u;
    morphdec_frame(number, reinterpret_cast<animengines::EngineHandle>(this), callback);
    pump(animengines::MORPH_KEL_FRAME);
    return m_frame.has_value();
}

void KelMorphDecoder::drawShapes(raster::DeviceContext& dc, bool mask) {
    for (std::uint32_t i = 0; i < m_frame->shapeCount; ++i) {
        const MorphShape& shape = m_frame->shapes[i];
        KelSimMorphShape* drawer = shape.type < m_shapes.size() ? m_shapes[shape.type].get() : nullptr;
        if (shape.type == MORPH_POLYGON) drawer = m_shapes[MORPH_POLYGON_DELTA].get();
        if (shape.type == MORPH_POLYLINE) drawer = m_shapes[MORPH_POLYLINE_DELTA].get();
        if (!drawer) continue;
        drawer->setShape(&shape);
        if (mask) {
            drawer->drawMask(dc);
        } else {
            drawer->draw(dc);
        }
        drawer->setShape(nullptr);
    }
}

void KelMorphDecoder::drawFrame(raster::Bitmap32& bitmap) {
    raster::DeviceContext dc(&bitmap);
    // The frame keeps its colour in the upper 24 bits: 0x11223300 becomes 0x112233. The test for
    // no colour compares the whole unshifted word; such a frame is drawn on white.
    const raster::ColorRef background =
        m_frame->background == kMorphNoColour ? kWhite : m_frame->background >> 8;
    dc.FillRect(raster::Rect{0, 0, width(), height()}, raster::CreateSolidBrush(background));
    drawShapes(dc, false);
}

void KelMorphDecoder::renderFrameWithMask(KelSynthRenderInfo& output, double time) {
    raster::Bitmap32 colour;
    raster::Bitmap32 mask;
    if (!raster::createBitmap32(colour, width(), height(), kWhite) ||
        !raster::createBitmap32(mask, width(), height(), 0))
        throw std::bad_alloc();
    drawFrame(colour);
    raster::DeviceContext maskDc(&mask);
    // A background covers everything, so the whole mask is white. Without one, only what the
    // shapes cover turns white.
    if (m_frame->background != kMorphNoColour) {
        maskDc.FillRect(raster::Rect{0, 0, width(), height()}, raster::CreateSolidBrush(kWhite));
    } else {
        maskDc.SelectObject(raster::CreatePen(raster::kPsSolid, 1, kWhite));
        drawShapes(maskDc, true);
    }
    auto frame = std::make_shared<KelDecodedFrame>();
    frame->time = time;
    frame->image = pictureOf(colour);
    frame->mask = pictureOf(mask);
    output.frames.push_back(std::move(frame));
}

void KelMorphDecoder::repeatLastFrame(KelSynthRenderInfo& output, double time) {
    // A copy, because m_last may be the very object an earlier output holds, and changing its time
    // would change that output too.
    auto frame = std::make_shared<KelDecodedFrame>(*m_last);
    frame->time = time;
    output.frames.push_back(std::move(frame));
}

void KelMorphDecoder::decode(const KelDecodeRequest& request) {
    if (request.tempoPercent <= 0) throw std::runtime_error(kBadTempoPercent);
    if (request.model.tracks.empty() || request.model.tracks[0].empty()) return;
    const model::KelTrack& track = request.model.tracks[0];
    const double begin = request.windowStartMs;
    const double end = request.windowEndMs;
    const double start = request.tempoChangeMs;
    const double speed = request.tempoPercent;
    auto& frames = request.output.frames;

    // A window that does not begin where the last one ended, or another model, starts over from
    // the first event; m_cursor then walks up to the window again.
    if (begin != m_lastWindowEnd || m_model != &request.model || m_cursor > track.size()) {
        reset();
        m_model = &request.model;
        m_cursor = 0;
    }
    m_lastWindowEnd = end;

    for (; m_cursor < track.size(); ++m_cursor) {
        const model::KelEvent& event = *track[m_cursor];
        double t = event.getTime();
        // From the tempo change on, time is squeezed or stretched: with a change at 1000 ms and
        // 200 percent, an event at 3000 ms lands at 1000 + 2000 / 2 = 2000 ms.
        if (t >= start) t = start + (t - start) / (speed * 0.01);
        // The cursor stays on this event, so a window that follows on begins with it.
        if (t >= end) break;
        const int type = event.getType();
        if (type != model::KelEvent::kTypeAnimPkt1 && type != model::KelEvent::kTypeAnimPkt1 + 1) continue;
        const auto& packet = static_cast<const model::KelEventAnimPkt&>(event);
        if (packet.getFormat() != kMorphFormat) continue;
        model::KelBytes bytes;
        packet.getImageData(bytes);
        if (type == model::KelEvent::kTypeAnimPkt1) {
            m_data.assign(bytes.begin(), bytes.end());
            if (m_prepared) morphdec_abort();
            m_prepared = false;
            setupEngine();
            runToHeader();
            continue;
        }
        if (!m_prepared) throw std::runtime_error(kNotPrepared);
        // Covers the gap from the window's start to its first frame with the frame still showing
        // from before.
        if (m_last && frames.empty() && begin < t) repeatLastFrame(request.output, begin);
        if (begin <= t) {
            if (bytes.size() != 2) throw std::runtime_error(kFrameIdSize);
            // Big-endian: the bytes 1 and 4 name frame 260.
            const std::uint32_t number = (std::uint32_t{bytes[0]} << 8) | bytes[1];
            if (decodeFrame(number)) renderFrameWithMask(request.output, t);
        }
    }

    if (!frames.empty()) {
        m_last = frames.back();
    } else if (m_last) {
        repeatLastFrame(request.output, begin);
    }
}

std::array<std::uint32_t, 3> KelMorphDecoder::renderAllFrames(const std::vector<std::uint8_t>& data,
                                                              const KelDecoderRect& rectangle,
                                                              std::vector<imagecodec::KelImage>& images,
                                                              std::uint64_t allowance) {
    m_rectangle = rectangle;
    if (m_prepared) morphdec_abort();
    m_prepared = false;
    setupEngine();
    m_data = data;
    runToHeader();
    if (!m_haveHeader) throw std::runtime_error(kNoHeader);
    const std::array<std::uint32_t, 3> header = m_header;
    const std::uint32_t frameCount = header[2] & 0xFFFF;
    // Worked out in 64 bits and checked before any picture is made: 100 frames of 320 by 240 come
    // to 7680000 pixels, which must fit both the fixed limit and the caller's allowance.
    const std::uint64_t pixels = std::uint64_t{frameCount} * static_cast<std::uint64_t>(width()) *
                                 static_cast<std::uint64_t>(height());
    if (pixels > kMaxFramePixels) throw std::runtime_error(kTooManyPixels);
    if (pixels > allowance) throw std::runtime_error(kPastAllowance);
    raster::Bitmap32 bitmap;
    if (!raster::createBitmap32(bitmap, width(), height(), kWhite)) throw std::bad_alloc();
    for (std::uint32_t n = 0; n < frameCount; ++n) {
        if (!decodeFrame(n)) throw std::runtime_error(kNoHeader);
        drawFrame(bitmap);
        images.push_back(pictureOf(bitmap));
    }
    return header;
}

}  // namespace kel::forge
