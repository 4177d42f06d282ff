/*
 * Ties a streaming thread to an output pin's activation. Active() creates the thread, has it
 * initialise and sets it producing; Inactive() winds it down with stop, exit and a join. Both run
 * under the filter lock and do nothing on an unconnected pin.
 */
#include "graph/SourceStream.h"

#include "base/CriticalSection.h"
#include "graph/BaseFilter.h"

namespace kel::graph {

using namespace kel::base;

const StreamingProtocol SourceStream::kProtocol{
    .init = CmdInit,
    .pause = CmdPause,
    .run = CmdRun,
    .stop = CmdStop,
    .exit = CmdExit,
    .leaveLoop = commandBit(CmdStop) | commandBit(CmdExit),
    .exitBeforeInit = StreamingProtocol::ExitBeforeInit::EndsThread,
};

SourceStream::SourceStream(BaseFilter& filter, std::u16string name)
    : BaseOutputPin(filter, std::move(name)), StreamingWorker(kProtocol) {}

SourceStream::~SourceStream() {
    // A filter destroyed while active still ends its threads.
    if (threadExists()) {
        Exit();
        close();
    }
}

HRESULT SourceStream::Active() {
    ScopedLock lock(m_filter.filterLock());
    if (!isConnected()) return S_OK;
    HRESULT hr = BaseOutputPin::Active();
    if (FAILED(hr)) return hr;
    if (threadExists()) return S_OK;
    if (!create()) return E_FAIL;
    hr = Init();
    if (FAILED(hr)) {
        // A failed initialisation has already ended threadProc(), so close() only joins it, and a
        // later Active() can create a new one.
        close();
        return hr;
    }
    return PauseThread();
}

HRESULT SourceStream::Inactive() {
    ScopedLock lock(m_filter.filterLock());
    if (!isConnected()) return S_OK;
    // Decommitting first wakes a thread waiting for a buffer.
    HRESULT hr = BaseOutputPin::Inactive();
    if (FAILED(hr)) return hr;
    if (threadExists()) {
        hr = StopThread();
        if (FAILED(hr)) return hr;
        hr = Exit();
        if (FAILED(hr)) return hr;
        // threadExists() stays true until this join.
        close();
    }
    return S_OK;
}

}  // namespace kel::graph
