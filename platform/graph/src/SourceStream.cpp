#include "graph/SourceStream.h"

#include "base/CriticalSection.h"
#include "graph/BaseFilter.h"

namespace kel::graph {

using namespace kel::base;
using kel::com::ComPtr;

SourceStream::SourceStream(BaseFilter& filter, std::u16string name)
    : BaseOutputPin(filter, std::move(name)) {}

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
        close();
    }
    return S_OK;
}

DWORD SourceStream::threadProc() {
    for (;;) {
        const DWORD command = getRequest();
        if (command == CmdInit) break;
        reply(command == CmdExit ? S_OK : E_UNEXPECTED);
        if (command == CmdExit) return 1;
    }
    HRESULT hr = OnThreadCreate();
    if (FAILED(hr)) {
        OnThreadDestroy();
        reply(hr);
        return 1;
    }
    reply(S_OK);

    for (;;) {
        const DWORD command = getRequest();
        if (command == CmdExit) {
            reply(S_OK);
            break;
        }
        if (command == CmdRun || command == CmdPause) {
            reply(S_OK);
            DoBufferProcessingLoop();
        } else if (command == CmdStop) {
            reply(S_OK);
        } else {
            reply(E_NOTIMPL);
        }
    }
    hr = OnThreadDestroy();
    return FAILED(hr) ? 1 : 0;
}

HRESULT SourceStream::DoBufferProcessingLoop() {
    OnThreadStartPlay();
    DWORD command;
    do {
        while (!checkRequest(&command)) {
            ComPtr<IMediaSample> sample;
            HRESULT hr = GetDeliveryBuffer(sample.put(), nullptr, nullptr, 0);
            if (FAILED(hr)) {
                // The allocator is decommitted or failing: nothing to do until the next command.
                requestEvent().wait();
                continue;
            }
            hr = FillBuffer(sample.get());
            if (hr == S_OK) {
                hr = Deliver(sample.get());
                // Downstream refused (S_FALSE: stop; a failure it reports itself).
                if (hr != S_OK) return S_OK;
            } else if (hr == S_FALSE) {
                sample.reset();
                DeliverEndOfStream();
                return S_OK;
            } else {
                sample.reset();
                DeliverEndOfStream();
                m_filter.NotifyEvent(EC_ERRORABORT, hr, 0);
                return hr;
            }
        }
        // Run and pause keep the loop going; stop and exit leave it for the thread to answer.
        if (command == CmdRun || command == CmdPause)
            reply(S_OK);
        else if (command != CmdStop && command != CmdExit)
            reply(E_UNEXPECTED);
    } while (command != CmdStop && command != CmdExit);
    return S_FALSE;
}

}  // namespace kel::graph
