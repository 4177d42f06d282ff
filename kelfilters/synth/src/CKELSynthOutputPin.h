#pragma once
// The synth filter's output: 16-bit stereo PCM at the synthesizer's rate, rendered one
// synthesizer frame at a time by the pin's worker thread.

#include <cstdint>

#include "graph/BaseOutputPin.h"
#include "graph/StreamingWorker.h"
#include "kelfilters/KelFilterIds.h"

namespace kel::synthfilter {

using kel::base::HRESULT;

class CKELSynthFilter;

class CKELSynthOutputPin final : public kel::graph::BaseOutputPin, public kel::graph::StreamingWorker {
public:
    enum Command : kel::com::DWORD {
        CmdInit = 0,
        CmdPause = 1,
        CmdRun = 2,
        CmdStop = 3,
        CmdRestart = 4,
        CmdExit = 5
    };
    // Restart resets the synthesizer outside the loop; stop, restart and exit end the loop;
    // exit before init is refused and ends the thread.
    static const kel::graph::StreamingProtocol kProtocol;

    explicit CKELSynthOutputPin(CKELSynthFilter& filter);
    ~CKELSynthOutputPin() override;

    HRESULT CheckMediaType(const kel::graph::MediaType& type) override;
    HRESULT GetMediaType(int position, kel::graph::MediaType* type) override;
    HRESULT DecideBufferSize(kel::graph::IMemAllocator* allocator,
                             kel::graph::ALLOCATOR_PROPERTIES* request) override;
    HRESULT Active() override;
    HRESULT Inactive() override;

    void SetRate(kel::com::ULONG rate) { m_rate = rate; }

private:
    // Streaming thread.
    kel::graph::BaseOutputPin& StreamOutput() override { return *this; }
    HRESULT OnThreadStartPlay() override;
    kel::graph::StreamStep BeforeFill() override;
    kel::graph::StreamStep Produce() override;
    void OnRestart() override;

    CKELSynthFilter& m_synth;
    kel::com::ULONG m_rate = 22050;
    bool m_tailEnded = false;          // every note-off is out after the end of the stream
    std::int64_t m_lastNoteOffAt = 0;  // frame start when that was first seen
};

}  // namespace kel::synthfilter
