/*
 * Sets up the mixer from the format of its control connection. SetMediaType compares the old
 * format block with the new one, and only a changed mask or size reaches the mixer. Flushes join
 * the mixer's common flush, whose checks depend on whether this pin is marked as flushing, and new
 * segments go on to the output pin.
 */
#include "CKELVideoMixerControlPin.h"

#include <cstring>

#include "CKELVideoMixerOutputPin.h"
#include "kelfilters/KelFilterIds.h"
#include "kelvideo/CKELVideoMixer.h"

namespace kel::video {

using kel::base::HRESULT;
using kel::filters::FORMAT_KelFrame;
using kel::filters::MEDIASUBTYPE_KelVideoMix;
using kel::filters::MEDIATYPE_KelMix;

using namespace kel::base;
using namespace kel::graph;

namespace {

// Width, height and input mask of a KelFrameFormat block; zero for another format.
struct FrameBlock {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t mask = 0;
};

FrameBlock frameBlock(const MediaType& type) {
    FrameBlock block;
    if (type.formattype != FORMAT_KelFrame) return block;
    const auto bytes = type.format();
    // Reads only what the block holds: 8 bytes give the size, 16 also give the mask at offset 12.
    // A shorter block leaves zeros.
    if (bytes.size() >= 8) {
        std::memcpy(&block.width, bytes.data(), 4);
        std::memcpy(&block.height, bytes.data() + 4, 4);
    }
    if (bytes.size() >= 16) std::memcpy(&block.mask, bytes.data() + 12, 4);
    return block;
}

}  // namespace

CKELVideoMixerControlPin::CKELVideoMixerControlPin(CKELVideoMixer& mixer)
    : BaseInputPin(mixer, u"KEL Video Mixer Input Pin"), m_mixer(mixer) {}

HRESULT CKELVideoMixerControlPin::CheckMediaType(const MediaType& type) {
    return type.majortype == MEDIATYPE_KelMix && type.subtype == MEDIASUBTYPE_KelVideoMix
               ? S_OK
               : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CKELVideoMixerControlPin::GetMediaType(int position, MediaType* type) {
    if (position < 0) return E_INVALIDARG;
    if (position > 0) return VFW_S_NO_MORE_ITEMS;
    if (type == nullptr) return E_POINTER;
    *type = MediaType(MEDIATYPE_KelMix, MEDIASUBTYPE_KelVideoMix, GUID_NULL);
    return S_OK;
}

HRESULT CKELVideoMixerControlPin::SetMediaType(const MediaType& type) {
    // Must be read before the base class replaces the connection's type, or no change would ever
    // show.
    const FrameBlock before = frameBlock(connectionType());
    const FrameBlock after = frameBlock(type);
    const HRESULT hr = BaseInputPin::SetMediaType(type);
    if (FAILED(hr)) return hr;
    if (after.mask != before.mask) m_mixer.AddInputPins(before.mask, after.mask);
    if (after.width != before.width || after.height != before.height)
        m_mixer.SetOutputSize(after.width, after.height);
    return hr;
}

HRESULT CKELVideoMixerControlPin::Receive(IMediaSample* sample) {
    // The output's DeliverNewSegment takes the same lock, so a sample and a new segment cannot
    // overlap.
    ScopedLock streaming(m_filter.streamingLock());
    return BaseInputPin::Receive(sample);
}

HRESULT CKELVideoMixerControlPin::EndOfStream() {
    // Not passed on: the output's worker ends the stream itself once no connected input is live.
    return S_OK;
}

HRESULT CKELVideoMixerControlPin::BeginFlush() {
    // The base class goes first to mark this pin as flushing; otherwise ForwardBeginFlush would
    // find it unflushed and send nothing.
    if (FAILED(BaseInputPin::BeginFlush())) return E_FAIL;
    return FAILED(m_mixer.ForwardBeginFlush()) ? E_FAIL : S_OK;
}

HRESULT CKELVideoMixerControlPin::EndFlush() {
    // The reverse order of BeginFlush: the mixer has to look while this pin still counts as
    // flushing. The base class is called even if forwarding failed, so the pin does not stay in
    // the flush.
    const HRESULT forwarded = m_mixer.ForwardEndFlush();
    const HRESULT hr = BaseInputPin::EndFlush();
    return FAILED(forwarded) || FAILED(hr) ? E_FAIL : S_OK;
}

HRESULT CKELVideoMixerControlPin::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
    BasePin::NewSegment(start, stop, rate);
    return m_mixer.output().DeliverNewSegment(start, stop, rate);
}

}  // namespace kel::video
