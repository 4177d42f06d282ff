/*
 * Changes how fast 16-bit PCM plays without moving its pitch, as a transform whose output type
 * must equal its input type. Receive turns each sample into floats for the SoundTouch object,
 * drain collects what comes out as 16-bit values in m_pcm, and deliverDrained cuts that into
 * stamped output samples. CheckInputType has to store the channels and the rate before reset, the
 * buffer size or a duration can use them. put_Speed only stores an atomic, which Receive picks up
 * at the next sample, while the seeking helper reads it on every call.
 */
#include "TimeStretch.h"

#include <SoundTouch.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "DwaFiltersModule.h"
#include "com/DispatchBinding.h"
#include "graph/FormatBlocks.h"
#include "graph/Guids.h"
#include "graph/MediaSample.h"

namespace kel::dwafilters {

using namespace kel::base;
using namespace kel::graph;
using kel::com::ComPtr;

namespace {

constexpr unsigned kDrainFrames = 4000;
// The scale of the stretcher's own tool for 16-bit samples.
constexpr float kToFloat = 1.0f / 32768.0f;

// Full scale needs the clamp: 1.0 gives 32768, one more than an int16_t holds, and becomes 32767,
// while -1.0 fits as -32768.
int16_t toPcm(float v) {
    const long s = std::lrint(static_cast<double>(v) * 32768.0);
    return static_cast<int16_t>(std::clamp<long>(s, -32768, 32767));
}

// Positions and durations pass upstream times the speed and come back divided by it.
class StretchedSeeking : public PosPassThru {
public:
    StretchedSeeking(IUnknown* owner, IPin* input, const TimeStretch& filter)
        : PosPassThru(owner, input), m_filter(filter) {}

protected:
    // At speed 2, a position 10 s into the output lies 20 s into the source; fromUpstream turns
    // the 20 s back into 10 s.
    LONGLONG toUpstream(LONGLONG time) override {
        return static_cast<LONGLONG>(static_cast<long double>(time) * m_filter.speed());
    }
    LONGLONG fromUpstream(LONGLONG time) override {
        return static_cast<LONGLONG>(static_cast<long double>(time) / m_filter.speed());
    }

private:
    const TimeStretch& m_filter;
};

}  // namespace

TimeStretch::TimeStretch(kel::com::IUnknown* outer)
    : Implements(CLSID_TimeStretch, u"PCM Time Stretching Filter", outer, u"In", u"Out"),
      m_stretcher(std::make_unique<soundtouch::SoundTouch>()) {}

// Defined here because the header only forward-declares SoundTouch, and the unique_ptr needs the
// full type to delete it.
TimeStretch::~TimeStretch() = default;

const FilterSetup* TimeStretch::GetSetupData() {
    return filterTemplates()[7].setup;
}

HRESULT TimeStretch::CheckInputType(const MediaType& type) {
    if (type.majortype != MEDIATYPE_Audio || type.subtype != MEDIASUBTYPE_PCM ||
        type.formattype != FORMAT_WaveFormatEx || type.formatSize() < kWaveFormatExSize)
        return VFW_E_TYPE_NOT_ACCEPTED;
    const std::optional<WaveFormatEx> wave = readWaveFormatEx(type.format());
    // The stretcher takes one or two channels.
    if (!wave || wave->wFormatTag != WAVE_FORMAT_PCM || wave->wBitsPerSample != 16 || wave->nChannels < 1 ||
        wave->nChannels > 2 || wave->nSamplesPerSec == 0)
        return VFW_E_TYPE_NOT_ACCEPTED;
    ScopedLock lock(filterLock());
    m_channels = wave->nChannels;
    m_rate = wave->nSamplesPerSec;
    m_output->incrementTypeVersion();
    return S_OK;
}

HRESULT TimeStretch::GetMediaType(int position, MediaType* type) {
    if (position < 0) return E_INVALIDARG;
    if (position > 0) return VFW_S_NO_MORE_ITEMS;
    if (!m_input->isConnected()) return E_UNEXPECTED;
    *type = m_input->connectionType();
    return S_OK;
}

HRESULT TimeStretch::CheckTransform(const MediaType& input, const MediaType& output) {
    return input == output ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT TimeStretch::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
    // Half a second of audio, as a second of 16-bit samples takes twice this: 44,100 Hz stereo
    // asks for 88,200 bytes. Zero means that no input type was accepted yet.
    const uint64_t bytes = uint64_t{m_channels} * m_rate;
    if (bytes == 0 || bytes > 0x7FFFFFFF) return E_FAIL;
    return BaseOutputPin::RequestBuffers(allocator, *request, 1, static_cast<LONG>(bytes));
}

std::unique_ptr<PosPassThru> TimeStretch::createPosPassThru(IUnknown* owner, IPin* input) {
    return std::make_unique<StretchedSeeking>(owner, input, *this);
}

void TimeStretch::reset() {
    m_inputTime = 0;
    m_outputTime = 0;
    m_appliedSpeed = m_speed.load();
    soundtouch::SoundTouch& st = *m_stretcher;
    st.clear();
    st.setSampleRate(m_rate);
    st.setChannels(m_channels);
    // SoundTouch takes the change in percent: speed 1.5 gives +50, speed 0.05 gives -95.
    st.setTempoChange((m_appliedSpeed - 1.0) * 100.0);
    st.setPitchSemiTones(0);
    st.setRateChange(0);
    st.setSetting(SETTING_SEQUENCE_MS, 30);
    st.setSetting(SETTING_SEEKWINDOW_MS, 5);
    st.setSetting(SETTING_OVERLAP_MS, 5);
    st.setSetting(SETTING_USE_QUICKSEEK, 0);
    st.setSetting(SETTING_USE_AA_FILTER, 1);
}

HRESULT TimeStretch::StartStreaming() {
    reset();
    return S_OK;
}

HRESULT TimeStretch::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
    const HRESULT hr = TransformFilter::NewSegment(start, stop, rate);
    if (m_output->isConnected()) {
        // reset clears the stretcher and both running times, so it must not run in the middle of a
        // streaming call that holds this lock.
        ScopedLock lock(m_receiveLock);
        reset();
    }
    return hr;
}

REFERENCE_TIME TimeStretch::bytesDuration(size_t bytes) const {
    // In units of 100 ns: 320 bytes at 8 kHz mono, of 16,000 a second, last 200,000.
    return static_cast<REFERENCE_TIME>(static_cast<long double>(bytes) * 10'000'000 /
                                       (2.0L * m_channels * m_rate));
}

void TimeStretch::drain() {
    // Output that an earlier delivery left behind is dropped here, so m_pcm holds only what is
    // new.
    m_pcm.clear();
    m_out.resize(size_t{kDrainFrames} * m_channels);
    for (;;) {
        const unsigned got = m_stretcher->receiveSamples(m_out.data(), kDrainFrames);
        if (got == 0) break;
        for (size_t i = 0, n = size_t{got} * m_channels; i < n; ++i) m_pcm.push_back(toPcm(m_out[i]));
    }
}

HRESULT TimeStretch::deliverDrained() {
    const auto* bytes = reinterpret_cast<const uint8_t*>(m_pcm.data());
    const size_t total = m_pcm.size() * 2;
    for (size_t done = 0; done < total;) {
        ComPtr<IMediaSample> out;
        if (FAILED(m_output->GetDeliveryBuffer(out.put(), nullptr, nullptr, 0))) return S_FALSE;
        BYTE* buffer = nullptr;
        out->GetPointer(&buffer);
        // Whole sample frames only, so that stamps and channels stay in step.
        const size_t frame = 2u * m_channels;
        // With stereo frames of 4 bytes, a 1,001-byte buffer is filled up to 1,000. One smaller
        // than a frame gives 0, which has to end the loop below, as it would never advance.
        const size_t room = static_cast<size_t>(std::max<LONG>(out->GetSize(), 0)) / frame * frame;
        const size_t n = std::min(total - done, room);
        if (n == 0) return E_FAIL;
        std::memcpy(buffer, bytes + done, n);
        out->SetActualDataLength(static_cast<LONG>(n));
        REFERENCE_TIME start = m_outputTime;
        REFERENCE_TIME stop = start + bytesDuration(n);
        out->SetTime(&start, &stop);
        // Each stop becomes the next start, so the stamps run on without gaps however the output
        // is cut.
        m_outputTime = stop;
        const HRESULT hr = m_output->Deliver(out.get());
        if (hr != S_OK) return hr;
        done += n;
    }
    return S_OK;
}

HRESULT TimeStretch::Receive(IMediaSample* sample) {
    BYTE* data = nullptr;
    if (FAILED(sample->GetPointer(&data))) return E_POINTER;
    const LONG length = sample->GetActualDataLength();
    if (length < 0) return E_INVALIDARG;
    // A new speed takes effect from this sample on; the stamps go on from where they are.
    const double speed = m_speed.load();
    if (speed != m_appliedSpeed) {
        m_appliedSpeed = speed;
        m_stretcher->setTempoChange((speed - 1.0) * 100.0);
    }
    REFERENCE_TIME start = 0, stop = 0;
    // A start other than the end of the previous input is a jump: at speed 2, a sample at
    // 20,000,000 moves the output time to 10,000,000. Samples without times go on from the running
    // times.
    if (sample->GetTime(&start, &stop) == S_OK && start != m_inputTime) {
        m_inputTime = start;
        m_outputTime = static_cast<REFERENCE_TIME>(static_cast<long double>(start) / speed);
    }
    const size_t frames = static_cast<size_t>(length) / (2u * m_channels);
    const size_t values = frames * m_channels;
    m_in.resize(values);
    for (size_t i = 0; i < values; ++i) {
        int16_t s;
        std::memcpy(&s, data + 2 * i, 2);
        m_in[i] = s * kToFloat;
    }
    m_stretcher->putSamples(m_in.data(), static_cast<unsigned>(frames));
    m_inputTime += bytesDuration(static_cast<size_t>(length));
    drain();
    return deliverDrained();
}

HRESULT TimeStretch::EndOfStream() {
    // Without an accepted input type the stretcher was never given a channel count and has no tail
    // to flush.
    if (m_channels != 0) {
        m_stretcher->flush();
        drain();
        deliverDrained();
    }
    return TransformFilter::EndOfStream();
}

HRESULT TimeStretch::get_Speed(double* speed) {
    if (speed == nullptr) return E_POINTER;
    *speed = m_speed.load();
    return S_OK;
}

HRESULT TimeStretch::put_Speed(double speed) {
    // NaN needs its own test, because it compares false with both limits and would pass them.
    if (!std::isfinite(speed) || speed < kMinSpeed || speed > kMaxSpeed) return E_INVALIDARG;
    m_speed.store(speed);
    NotifyEvent(EC_LENGTH_CHANGED, 0, 0);
    return S_OK;
}

const kel::com::DispatchTable& TimeStretch::dispatchTable() const {
    static const kel::com::DispatchTable table({
        kel::com::dispatchProperty(1, "Speed", &ITimeStretch::get_Speed, &ITimeStretch::put_Speed),
    });
    return table;
}

}  // namespace kel::dwafilters
