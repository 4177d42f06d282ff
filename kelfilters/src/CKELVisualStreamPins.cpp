/*
 * Creates the parser's stream pins for the video mixer, images, animations and text. Each pin
 * describes its media type from the parser's screen size and file context, and the pins that carry
 * data own a scheduler that supplies their events. Image samples are additionally shifted by an
 * estimated decoding time. The factory at the end picks the pin class, buffer size and scheduler
 * for a kind.
 */
#include "CKELStreamPinKinds.h"

#include <cstdint>

#include "CKELFileParser.h"
#include "KelFormatBlocks.h"
#include "StreamPinSupport.h"
#include "graph/Guids.h"
#include "kelmodel/KelEventPicturePkt.h"
#include "kelschedule/CKELAnimationScheduler.h"
#include "kelschedule/CKELImageScheduler.h"
#include "kelschedule/CKELTextScheduler.h"

namespace kel::filters {

using kel::schedule::CKELAnimationScheduler;
using kel::schedule::CKELEventScheduler;
using kel::schedule::CKELImageScheduler;
using kel::schedule::CKELTextScheduler;
using kel::schedule::ScheduledEvent;

using namespace kel::base;
using namespace kel::graph;
using namespace kel::model;
using kel::com::ComPtr;

namespace {

class CKELVideoMixerStreamPin final : public CKELStreamPin {
public:
    // Passes no scheduler to the base, so nothing in this class may use m_scheduler.
    explicit CKELVideoMixerStreamPin(CKELFileParser& parser)
        : CKELStreamPin(parser, KEL_PIN_VIDEO_MIXER, u"Video Mixer", 4095, nullptr) {}

protected:
    bool BuildMediaType(MediaType& type) override {
        type = variableType(MEDIATYPE_KelMix, MEDIASUBTYPE_KelVideoMix, FORMAT_KelFrame,
                            kelFrameFormat(m_parser.screenWidth(), m_parser.screenHeight(),
                                           m_parser.file().context.picturePacketInfo ? 1 : 0, 7));
        return true;
    }
    // No samples: the pin brings the video mixer into the graph.
    HRESULT FillBuffer(IMediaSample*) override { return S_FALSE; }
};

// Serves both images and animations, which differ in kind, size, subtype and scheduler. Only the
// image kind gets a decode delay.
class CKELFramePin final : public CKELStreamPin {
public:
    CKELFramePin(CKELFileParser& parser, KEL_PIN_KIND kind, std::u16string name, kel::com::LONG size,
                 const GUID& subtype, std::unique_ptr<CKELEventScheduler> scheduler)
        : CKELStreamPin(parser, kind, std::move(name), size, std::move(scheduler)), m_subtype(subtype) {}

protected:
    bool BuildMediaType(MediaType& type) override {
        type = variableType(MEDIATYPE_Video, m_subtype, FORMAT_KelFrame,
                            kelFrameFormat(m_parser.screenWidth(), m_parser.screenHeight(),
                                           m_parser.file().context.picturePacketInfo ? 1 : 0, 0));
        return true;
    }
    HRESULT FillBuffer(IMediaSample* sample) override {
        if (m_kind != KEL_PIN_IMAGE) return FillPlain(sample);
        // Must be worked out before FillPlain, which takes the event that DecodeDelayMs only peeks
        // at; afterwards the delay would belong to the following picture.
        const std::int64_t delay = DecodeDelayMs();
        HRESULT hr = FillPlain(sample);
        // Any result other than S_OK is passed on untouched, and without a delay the scheduled
        // times stand.
        if (hr != S_OK || delay == 0) return hr;
        REFERENCE_TIME start = 0, stop = 0;
        if (sample->GetTime(&start, &stop) == S_OK) {
            // Converts milliseconds to 100 ns units. A delay of 25 ms adds 250,000 to both start
            // and stop, so the picture appears later but keeps its duration. A sample without both
            // times is left as it is.
            start += delay * 10000;
            stop += delay * 10000;
            sample->SetTime(&start, &stop);
        }
        return S_OK;
    }

private:
    // The time a handset takes to decode the pending picture, in ms.
    std::int64_t DecodeDelayMs() {
        const ScheduledEvent next = m_scheduler->PeekEvent();
        // No event, or one that is not a picture packet, means no delay. The type check is also
        // what makes the downcast below valid.
        if (next.event == nullptr || next.event->getType() != KelEvent::kTypePicturePkt) return 0;
        const auto& picture = static_cast<const KelEventPicturePkt&>(*next.event);
        int major = 0, minor = 0;
        // The version goes into the estimate together with the picture's format and data.
        m_scheduler->GetVersion(major, minor);
        KelBytes data;
        picture.getImageData(data);
        return pictureDecodeDelayMs(picture.getFormat(), data, major, minor);
    }

    GUID m_subtype;
};

// Overrides only the media type, which carries the character set beside the screen size so that
// the receiver can interpret the text. Filling samples is left to the base class.
class CKELTextStreamPin final : public CKELStreamPin {
public:
    explicit CKELTextStreamPin(CKELFileParser& parser)
        : CKELStreamPin(parser, KEL_PIN_TEXT, u"Text", 4095,
                        std::make_unique<CKELTextScheduler>(parser.file())) {}

protected:
    bool BuildMediaType(MediaType& type) override {
        type = variableType(
            MEDIATYPE_KelText, MEDIASUBTYPE_KelTextEvents, FORMAT_KelText,
            kelTextFormat(m_parser.characterSet(), m_parser.screenWidth(), m_parser.screenHeight()));
        return true;
    }
};

}  // namespace

// The caller owns the returned pin. The schedulers are built on the parser's own file, the same
// one the pin reads its format details from.
std::unique_ptr<CKELStreamPin> createVisualStreamPin(CKELFileParser& parser, KEL_PIN_KIND kind) {
    const KelFile& file = parser.file();
    switch (kind) {
        case KEL_PIN_VIDEO_MIXER:
            return std::make_unique<CKELVideoMixerStreamPin>(parser);
        case KEL_PIN_IMAGE:
            return std::make_unique<CKELFramePin>(parser, kind, u"Image", 65536, MEDIASUBTYPE_KelImage,
                                                  std::make_unique<CKELImageScheduler>(file));
        case KEL_PIN_ANIMATION:
            return std::make_unique<CKELFramePin>(parser, kind, u"Animation", 524288,
                                                  MEDIASUBTYPE_KelAnimation,
                                                  std::make_unique<CKELAnimationScheduler>(file));
        case KEL_PIN_TEXT:
            return std::make_unique<CKELTextStreamPin>(parser);
        default:
            // Kinds that are not visual give null, which the caller has to expect.
            return nullptr;
    }
}

}  // namespace kel::filters
