#pragma once
// The synth filter's output: 16-bit stereo PCM at the synthesizer's rate, rendered one
// synthesizer frame at a time by the pin's worker thread.

#include "graph/BaseOutputPin.h"
#include "graph/WorkerThread.h"
#include "kelfilters/KelFilterIds.h"

namespace kel::filters {

class CKELSynthFilter;

class CKELSynthOutputPin final : public kel::graph::BaseOutputPin, public kel::graph::WorkerThread {
public:
    enum Command : kel::com::DWORD {
        CmdInit = 0,
        CmdPause = 1,
        CmdRun = 2,
        CmdStop = 3,
        CmdRestart = 4,
        CmdExit = 5
    };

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
    kel::com::DWORD threadProc() override;
    HRESULT DoBufferProcessingLoop();

    CKELSynthFilter& m_synth;
    kel::com::ULONG m_rate = 22050;
};

}  // namespace kel::filters
