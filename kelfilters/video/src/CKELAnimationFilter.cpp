/*
 * Turns a stream of animation commands into screen-size frames. Transform takes the lock, reads
 * the sample and hands it to Process, which branches on the first field: a control sample can
 * clear the screen, a load sample creates the engine, and a frame sample renders from the engine
 * the last load left in m_engine. A load therefore has to come before the first frame command. The
 * resulting Outcome decides whether Transform delivers a frame, reports that there is none, or
 * ends the stream downstream.
 */
#include "kelvideo/CKELAnimationFilter.h"

#include <algorithm>
#include <cstring>

#include "com/ClassFactory.h"
#include "graph/MediaSample.h"
#include "kelfilters/KelFilterIds.h"
#include "kelpicture/PictureHelpers.h"
#include "kelvideo/AnimationFrames.h"
#include "kelvideo/CKELSvgAnimation.h"
#include "kelvideo/CKELWexAnimation.h"

namespace kel::video {

using kel::base::HRESULT;
using kel::filters::CLSID_KELAnimationFilter;
using kel::filters::MEDIASUBTYPE_KelAnimation;

using namespace kel::base;
using namespace kel::graph;
using kel::picture::Picture;

namespace {

// Sample heads: kind and action; kind, engine and two unused fields before the animation bytes;
// kind, engine, horizontal and vertical placement, x, y and frame.
constexpr std::size_t kControlBytes = 8;
constexpr std::size_t kLoadHead = 16;
constexpr std::size_t kFrameCommandBytes = 28;
constexpr std::int32_t kKindControl = 0;
constexpr std::int32_t kKindLoad = 1;
constexpr std::int32_t kKindFrame = 2;
constexpr std::int32_t kActionClear = 2;
constexpr std::int32_t kEngineWex = 0;
constexpr std::int32_t kEngineSvg = 1;

// The negative height asks for rows stored top first, the order DeliverFrame relies on when it
// copies them unchanged to an output type of negative height.
bool transparentScreen(Picture& frame, const CKELScreenFilter::Screen& screen) {
    return kel::picture::CreateFilledBitmap(frame, screen.width, -screen.height,
                                            kel::picture::Transparency::Transparent, kel::picture::kWhite);
}

}  // namespace

CKELAnimationFilter::CKELAnimationFilter(kel::com::IUnknown* outer)
    : CKELScreenFilter(CLSID_KELAnimationFilter, u"KEL Animation Filter", MEDIASUBTYPE_KelAnimation, outer) {}

CKELAnimationFilter::~CKELAnimationFilter() = default;

HRESULT CKELAnimationFilter::CreateInstance(kel::com::IUnknown* outer, const kel::com::IID& iid,
                                            void** object) noexcept {
    return kel::com::createInstance<CKELAnimationFilter>(outer, iid, object);
}

// Takes effect at the next SVG load; an engine already created keeps the player it was given.
void CKELAnimationFilter::SetSvgPlayerFactory(SvgPlayerFactory factory) {
    std::lock_guard lock(m_lock);
    m_svgPlayers = std::move(factory);
}

CKELAnimationFilter::Outcome CKELAnimationFilter::Load(std::span<const std::uint8_t> sample) {
    // The old animation goes before the new sample is even checked. After a short head or an
    // unknown engine number m_engine stays empty, so later frame commands fail instead of showing
    // the previous animation.
    m_engine.reset();
    if (sample.size() < kLoadHead) return Outcome::Failed;
    switch (readField(sample, 1)) {
        case kEngineWex:
            m_engine = std::make_unique<CKELWexAnimation>();
            break;
        case kEngineSvg:
            m_engine = std::make_unique<CKELSvgAnimation>(m_svgPlayers ? m_svgPlayers() : nullptr);
            break;
        default:
            return Outcome::Failed;
    }
    // An SVG adapter without a player counts as having nothing to show, not as an error: Failed
    // would make Transform end the stream. Render makes the same exception for the frame commands
    // that follow.
    if (!m_engine->hasEngine()) return Outcome::NoFrame;
    // The engine gets the screen size as it is at load time, while Render places images by the
    // size current at each frame command.
    return m_engine->load(sample.subspan(kLoadHead), m_screen.width, m_screen.height) ? Outcome::NoFrame
                                                                                      : Outcome::Failed;
}

CKELAnimationFilter::Outcome CKELAnimationFilter::Render(std::span<const std::uint8_t> sample,
                                                         Picture& frame) {
    if (sample.size() < kFrameCommandBytes) return Outcome::Failed;
    const std::int32_t engine = readField(sample, 1);
    if ((engine != kEngineWex && engine != kEngineSvg) || !m_engine) return Outcome::Failed;
    if (!m_engine->hasEngine()) return Outcome::NoFrame;
    Picture image;
    // Field 6 is a frame number for the Wex engine and a document time for the SVG one; it is
    // passed on unchanged.
    if (!m_engine->render(readField(sample, 6), image)) return Outcome::Failed;
    if (!transparentScreen(frame, m_screen)) return Outcome::Failed;
    // An engine may succeed without producing a picture; the frame is then the empty transparent
    // screen.
    if (!image.hasBitmap()) return Outcome::Frame;
    // Placement 2 on a 320-wide screen puts a 100-wide image at x = 220. An image larger than the
    // screen can get a negative position, which placeFrame cuts.
    const std::int64_t x = placeSide(readField(sample, 2), m_screen.width, image.width(),
                                     readField(sample, 4), m_screen.pixelPositions);
    const std::int64_t y = placeSide(readField(sample, 3), m_screen.height, image.height(),
                                     readField(sample, 5), m_screen.pixelPositions);
    placeFrame(image, x, y, frame);
    return Outcome::Frame;
}

CKELAnimationFilter::Outcome CKELAnimationFilter::Process(std::span<const std::uint8_t> sample,
                                                          Picture& frame) {
    if (sample.size() < 4) return Outcome::Failed;
    switch (readField(sample, 0)) {
        case kKindControl:
            if (sample.size() < kControlBytes) return Outcome::Failed;
            // Control actions other than clear are accepted and produce no frame.
            if (readField(sample, 1) != kActionClear) return Outcome::NoFrame;
            return transparentScreen(frame, m_screen) ? Outcome::Frame : Outcome::Failed;
        case kKindLoad:
            return Load(sample);
        case kKindFrame:
            return Render(sample, frame);
        default:
            return Outcome::Failed;
    }
}

HRESULT CKELAnimationFilter::Transform(IMediaSample* input, IMediaSample* output) {
    std::lock_guard lock(m_lock);
    const auto data = SampleData(input, output);
    if (!data) return E_POINTER;
    Picture frame;
    switch (Process(*data, frame)) {
        case Outcome::NoFrame:
            return S_FALSE;
        case Outcome::Frame:
            if (DeliverFrame(frame, input, output) == S_OK) return S_OK;
            break;
        case Outcome::Failed:
            break;
    }
    // Reached by a failed command and by a frame that could not be delivered. Downstream is told
    // that the stream is over, so it does not go on waiting for frames.
    m_output->DeliverEndOfStream();
    return E_FAIL;
}

}  // namespace kel::video
