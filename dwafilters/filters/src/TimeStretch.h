#pragma once
// The time-stretch filter: plays 16-bit PCM faster or slower at the same pitch through a
// SoundTouch stretcher, re-stamping its output, and scales the times its output pin reports and
// takes through IMediaSeeking by the same speed.

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "com/DispatchImpl.h"
#include "dwafilters/DwaInterfaces.h"
#include "graph/TransformFilter.h"

namespace soundtouch {
class SoundTouch;
}

namespace kel::dwafilters {

class TimeStretch
    : public kel::com::Implements<kel::graph::TransformFilter, kel::com::DispatchImpl<ITimeStretch>> {
public:
    // The tempo range of the stretcher's own command-line tool: -95 % to +5000 %.
    static constexpr double kMinSpeed = 0.05;
    static constexpr double kMaxSpeed = 51.0;

    explicit TimeStretch(kel::com::IUnknown* outer = nullptr);
    ~TimeStretch() override;

    const kel::graph::FilterSetup* GetSetupData() override;

    // TransformFilter
    HRESULT CheckInputType(const kel::graph::MediaType& type) override;
    HRESULT CheckTransform(const kel::graph::MediaType& input, const kel::graph::MediaType& output) override;
    HRESULT DecideBufferSize(kel::graph::IMemAllocator* allocator,
                             kel::graph::ALLOCATOR_PROPERTIES* request) override;
    HRESULT GetMediaType(int position, kel::graph::MediaType* type) override;
    HRESULT StartStreaming() override;
    // Streaming thread: feeds the stretcher and delivers what it has ready.
    HRESULT Receive(kel::graph::IMediaSample* sample) override;
    // Streaming thread: the stretcher's tail, then the end of stream.
    HRESULT EndOfStream() override;
    HRESULT NewSegment(kel::graph::REFERENCE_TIME start, kel::graph::REFERENCE_TIME stop,
                       double rate) override;
    std::unique_ptr<kel::graph::PosPassThru> createPosPassThru(kel::com::IUnknown* owner,
                                                               kel::graph::IPin* input) override;

    // ITimeStretch
    HRESULT get_Speed(double* speed) override;
    HRESULT put_Speed(double speed) override;

    double speed() const { return m_speed.load(); }

protected:
    const kel::com::DispatchTable& dispatchTable() const override;

private:
    void reset();
    // Moves what the stretcher has ready into m_pcm.
    void drain();
    HRESULT deliverDrained();
    kel::graph::REFERENCE_TIME bytesDuration(size_t bytes) const;

    std::atomic<double> m_speed{1.0};
    double m_appliedSpeed = 1.0;
    uint16_t m_channels = 0;
    uint32_t m_rate = 0;
    std::unique_ptr<soundtouch::SoundTouch> m_stretcher;
    kel::graph::REFERENCE_TIME m_inputTime = 0;
    kel::graph::REFERENCE_TIME m_outputTime = 0;
    std::vector<float> m_in;
    std::vector<float> m_out;
    std::vector<int16_t> m_pcm;
};

}  // namespace kel::dwafilters
