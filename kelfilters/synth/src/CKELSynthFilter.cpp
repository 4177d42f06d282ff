/*
 * Joins the two pins of a filter that turns a stream of synthesizer records into PCM frames.
 * Connecting the input creates the synthesizer named in the format block; the output pin's worker
 * then has the input pin send it events and calls RenderFrame for the sound. Frame times are
 * computed from a frame index and a segment start, which the input pin's pending reset sets
 * together with its tick clock, so that both count from the same origin. Flushes reach the input
 * pin first and pass through here to the downstream pin and the worker.
 */
#include "kelsynthfilter/CKELSynthFilter.h"

#include <algorithm>
#include <cstring>

#include "CKELSynthOutputPin.h"
#include "base/CriticalSection.h"
#include "com/Activation.h"
#include "kelfilters/KelFilterIds.h"
#include "kelsynthfilter/CKELSynthInputPin.h"
#include "kelsynthfilter/KelSynthFormatBlock.h"
#include "kelsynthfilter/Pcm16.h"

namespace kel::synthfilter {

using kel::com::BSTR;
using kel::com::LONG;
using kel::filters::CLSID_KELSynthFilter;
using kel::filters::FORMAT_KelSynth;
using kel::filters::FORMAT_KelSynthDls;

using namespace kel::base;
using namespace kel::graph;
using kel::com::ComPtr;
using kel::synth::com::UCHAR;

namespace {

// Takes the events when no synthesizer exists.
class NoSynthEvents final : public kel::synth::com::IKELSynthMIDIEvents {
public:
    HRESULT QueryInterface(const kel::com::IID&, void** object) override {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    // The one instance is a static object, so the counts are constants and a Release does not
    // destroy it.
    kel::com::ULONG AddRef() override { return 1; }
    kel::com::ULONG Release() override { return 1; }
    HRESULT doMasterVolume(UCHAR) override { return S_OK; }
    HRESULT doMasterBalance(UCHAR) override { return S_OK; }
    HRESULT doMasterCoarseTune(UCHAR) override { return S_OK; }
    HRESULT doProgramChange(UCHAR, UCHAR) override { return S_OK; }
    HRESULT doChangeBank(UCHAR, UCHAR) override { return S_OK; }
    HRESULT doChangeVolume(UCHAR, UCHAR) override { return S_OK; }
    HRESULT doChangePanpot(UCHAR, UCHAR) override { return S_OK; }
    HRESULT doPitchBend(UCHAR, UCHAR) override { return S_OK; }
    HRESULT doPitchBend2(UCHAR, UCHAR, UCHAR) override { return S_OK; }
    HRESULT doPitchBendRange(UCHAR, UCHAR) override { return S_OK; }
    HRESULT doNoteOn(UCHAR, UCHAR, UCHAR) override { return S_OK; }
    HRESULT doNoteOff(UCHAR, UCHAR) override { return S_OK; }
};

// It keeps no state, so several filters can share it.
NoSynthEvents g_noSynth;

}  // namespace

CKELSynthFilter::CKELSynthFilter(kel::com::IUnknown* outer)
    : Implements(CLSID_KELSynthFilter, u"KEL Synth Filter", outer),
      m_input(std::make_unique<CKELSynthInputPin>(*this)),
      m_output(std::make_unique<CKELSynthOutputPin>(*this)) {}

// The output pin goes first: its destructor ends the worker thread, and that thread uses the input
// pin through this filter.
CKELSynthFilter::~CKELSynthFilter() {
    m_output.reset();
    m_input.reset();
}

BasePin* CKELSynthFilter::GetPin(int index) {
    if (index == 0) return m_input.get();
    if (index == 1) return m_output.get();
    return nullptr;
}

HRESULT CKELSynthFilter::Stop() {
    ScopedLock lock(m_filterLock);
    const HRESULT hr = BaseFilter::Stop();
    // Without a synthesizer the timing stays as it is.
    if (m_synth) {
        // The next run counts from frame 0 again; the input pin asks for its own reset in Active,
        // which then puts the real segment start in place.
        m_frameIndex = 0;
        m_segmentStart = 0;
        SetupSynth();
    }
    return hr;
}

HRESULT CKELSynthFilter::getSynthVersion(BSTR* version) {
    if (version == nullptr) return E_POINTER;
    if (!m_synth) return E_UNEXPECTED;
    return m_synth->getSynthVersion(version);
}

HRESULT CKELSynthFilter::getSamplingRate(kel::com::ULONG* rate) {
    if (rate == nullptr) return E_POINTER;
    if (!m_synth) return E_UNEXPECTED;
    return m_synth->getSamplingRate(rate);
}

HRESULT CKELSynthFilter::getMaximumVoices(kel::com::UINT* voices) {
    if (voices == nullptr) return E_POINTER;
    if (!m_synth) return E_UNEXPECTED;
    return m_synth->getMaximumVoices(voices);
}

// Gives callers a target in either case, so the tick clock can run through its records and
// note-offs without testing for a synthesizer.
kel::synth::com::IKELSynthMIDIEvents& CKELSynthFilter::events() {
    return m_events ? *m_events : static_cast<kel::synth::com::IKELSynthMIDIEvents&>(g_noSynth);
}

// The new server is stored after its events interface, frame size and rate have been obtained. Any
// failure before that leaves the filter with no synthesizer, as the old one is released first.
HRESULT CKELSynthFilter::ConfigureSynth(const MediaType& type) {
    // A new connection lets the previous server go.
    m_dls.reset();
    m_events.reset();
    m_synth.reset();
    if (type.formatSize() == 0 ||
        (type.formattype != FORMAT_KelSynth && type.formattype != FORMAT_KelSynthDls))
        return E_NOINTERFACE;
    const bool dls = type.formattype == FORMAT_KelSynthDls;
    const auto block = readSynthFormatBlock(type.format(), dls);
    if (!block) return E_FAIL;
    ComPtr<kel::synth::com::IKELSynth> synth;
    if (FAILED(kel::com::CoCreateInstance(block->server, nullptr, kel::com::CLSCTX_INPROC_SERVER,
                                          kel::synth::com::IKELSynth::kIid, synth.putVoid())))
        return E_FAIL;
    ComPtr<kel::synth::com::IKELSynthMIDIEvents> events;
    if (FAILED(synth.queryInterface(events))) return E_FAIL;
    ComPtr<kel::synth::com::IKELSynthDLS> bankLoader;
    // Bank loading is optional: if the server lacks the interface the pointer stays null and the
    // banks of the block are skipped.
    synth.queryInterface(bankLoader);
    // Zero is refused for both values: the rate is a divisor in FrameTime, and frames of no
    // samples would never move the time forward.
    kel::com::UINT samplesPerFrame = 0;
    kel::com::ULONG rate = 0;
    if (FAILED(synth->getSamplesPerFrame(&samplesPerFrame)) || FAILED(synth->getSamplingRate(&rate)) ||
        samplesPerFrame == 0 || rate == 0)
        return E_FAIL;
    m_synth = synth;
    m_events = events;
    m_dls = bankLoader;
    m_samplesPerFrame = samplesPerFrame;
    m_rate = rate;
    // The output pin offers this rate in its media type, so it has to be known before that type is
    // asked for.
    m_output->SetRate(rate);
    // Must follow the assignment of m_samplesPerFrame, from which the mix buffer gets its size.
    SetupSynth();
    ComPtr<kel::synth::com::IKELHybridSynth> hybrid;
    if (SUCCEEDED(synth.queryInterface(hybrid)))
        hybrid->setPolyphonyMode(static_cast<UCHAR>(block->polyphony));
    if (m_dls && dls) {
        for (auto bank : block->banks) {
            // The server copies what it keeps.
            std::vector<UCHAR> copy(bank.begin(), bank.end());
            m_dls->setDLSFile(static_cast<kel::com::ULONG>(copy.size()), copy.data());
        }
    }
    return S_OK;
}

// The mix buffer holds two values per sample, left and right, and is sized even when there is no
// synthesizer. After the reset, bank 0 is selected on the 16 channels.
void CKELSynthFilter::SetupSynth() {
    m_accumulator.assign(2 * std::size_t{m_samplesPerFrame}, 0);
    if (!m_synth) return;
    m_synth->reset();
    for (UCHAR channel = 0; channel < 16; ++channel) m_events->doChangeBank(channel, 0);
}

void CKELSynthFilter::Restart() {
    m_frameIndex = 0;
    m_segmentStart = 0;
    SetupSynth();
}

// Leaves the synthesizer alone, unlike Restart; the start given here is the one the tick clock is
// reset to.
void CKELSynthFilter::ResetFrames(std::int64_t start) {
    m_frameIndex = 0;
    m_segmentStart = start;
}

// Computed from the index rather than by adding up rounded frame lengths, so errors do not build
// up. At 22050 Hz with 256 samples a frame, frame 1 starts at 116100 and frame 3 at 348299, not
// 348300. The product is taken in 128 bits because the factor of ten million could overflow 64
// bits at a large index.
std::int64_t CKELSynthFilter::FrameTime(std::int64_t index) const {
    // Without a rate, frames are 1000000 units long, which avoids a division by zero.
    if (m_rate == 0) return index * 1000000 - m_segmentStart;
    // Whole samples, rounded to 100 ns: frames keep time with the sample count.
    const __int128 samples = static_cast<__int128>(index) * m_samplesPerFrame;
    return static_cast<std::int64_t>((samples * 10'000'000 + m_rate / 2) / m_rate) - m_segmentStart;
}

std::int64_t CKELSynthFilter::FrameStart() const {
    return FrameTime(m_frameIndex);
}

// This is exactly the start of the following frame, so neighbouring frames leave no gap and do not
// overlap.
std::int64_t CKELSynthFilter::FrameStop() const {
    return FrameTime(m_frameIndex + 1);
}

HRESULT CKELSynthFilter::OnBeginFlush() {
    const HRESULT hr = m_output->isConnected() ? m_output->DeliverBeginFlush() : S_OK;
    // The worker is commanded after the downstream flush has begun, and not at all if that failed.
    // Stop takes it out of the streaming loop; restart then resets the synthesizer and the frame
    // count.
    if (SUCCEEDED(hr) && m_output->threadExists()) {
        m_output->callWorker(CKELSynthOutputPin::CmdStop);
        m_output->callWorker(CKELSynthOutputPin::CmdRestart);
    }
    return hr;
}

HRESULT CKELSynthFilter::OnEndFlush() {
    const HRESULT hr = m_output->isConnected() ? m_output->DeliverEndFlush() : S_OK;
    // The same command ends the output pin's Active, so the worker returns to the state it had
    // after starting.
    if (m_output->threadExists()) m_output->callWorker(CKELSynthOutputPin::CmdPause);
    return hr;
}

void CKELSynthFilter::OnNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
    if (m_output->isConnected()) m_output->DeliverNewSegment(start, stop, rate);
}

// Reports silence on an early return too, as the flag is set before the first step that can fail.
// A frame of 256 samples is 512 mixed values and needs 1024 bytes in the delivery buffer.
HRESULT CKELSynthFilter::RenderFrame(bool& silent, bool deliver) {
    silent = true;
    ComPtr<IMediaSample> sample;
    if (HRESULT hr = m_output->GetDeliveryBuffer(sample.put(), nullptr, nullptr, 0); FAILED(hr)) return hr;
    BYTE* data = nullptr;
    if (HRESULT hr = sample->GetPointer(&data); FAILED(hr)) return hr;
    const std::size_t values = m_accumulator.size();
    if (static_cast<std::size_t>(sample->GetSize()) < values * 2) return E_FAIL;
    // Without a synthesizer these zeros remain and the frame goes out as silence.
    std::fill(m_accumulator.begin(), m_accumulator.end(), 0);
    if (m_synth) m_synth->synthesize(m_accumulator.data(), m_samplesPerFrame);
    silent = !toPcm16(m_accumulator.data(), values, data);
    if (HRESULT hr = sample->SetActualDataLength(static_cast<LONG>(values * 2)); FAILED(hr)) return hr;
    // The times are relative to the segment start, so frames rendered ahead of it have negative
    // ones.
    REFERENCE_TIME start = FrameStart(), stop = FrameStop();
    sample->SetTime(&start, &stop);
    sample->SetSyncPoint(1);
    // A frame that ends at or before the segment start (times are half-open) sets the
    // synthesizer's state only.
    if (stop <= 0 || !deliver) return S_OK;
    return m_output->Deliver(sample.get());
}

}  // namespace kel::synthfilter
