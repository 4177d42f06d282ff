/*
 * Runs the thread that produces samples, driven by commands from the owner. threadProc() first
 * insists on the protocol's init command, then answers commands one by one; pause or run takes it
 * into DoBufferProcessingLoop(), which alternates between polling for commands and producing one
 * sample. The hooks steer each pass through the StreamStep they return or cause. The command
 * values come from m_protocol, so one loop serves differing command sets.
 */
#include "graph/StreamingWorker.h"

#include "graph/BaseFilter.h"
#include "graph/BaseOutputPin.h"

namespace kel::graph {

using namespace kel::base;
using kel::com::ComPtr;

StreamingWorker::StreamingWorker(const StreamingProtocol& protocol) : m_protocol(protocol) {}

HRESULT StreamingWorker::OnThreadCreate() {
    return S_OK;
}

HRESULT StreamingWorker::OnThreadDestroy() {
    return S_OK;
}

HRESULT StreamingWorker::OnThreadStartPlay() {
    return S_OK;
}

StreamStep StreamingWorker::BeforeFill() {
    return StreamStep::goOn();
}

// S_OK delivers the sample, S_FALSE ends the stream, and anything else aborts it, as this default
// does.
HRESULT StreamingWorker::FillBuffer(IMediaSample*) {
    return E_NOTIMPL;
}

void StreamingWorker::OnNoBuffer() {
    // The allocator is decommitted or failing: nothing to do until the next command.
    requestEvent().wait();
}

Event* StreamingWorker::FlushEvent() {
    return nullptr;
}

void StreamingWorker::OnRestart() {}

StreamStep StreamingWorker::Produce() {
    BaseOutputPin& output = StreamOutput();
    ComPtr<IMediaSample> sample;
    if (FAILED(output.GetDeliveryBuffer(sample.put(), nullptr, nullptr, 0))) {
        OnNoBuffer();
        return StreamStep::yield();
    }
    const HRESULT hr = FillBuffer(sample.get());
    // Downstream refused (S_FALSE: stop; a failure it reports itself).
    if (hr == S_OK) return output.Deliver(sample.get()) == S_OK ? StreamStep::goOn() : StreamStep::leave();
    return hr == S_FALSE ? StreamStep::endOfStream() : StreamStep::abort(hr);
}

DWORD StreamingWorker::threadProc() {
    for (;;) {
        const DWORD command = getRequest();
        if (command == m_protocol.init) break;
        if (command == m_protocol.exit) {
            switch (m_protocol.exitBeforeInit) {
                case StreamingProtocol::ExitBeforeInit::EndsThread:
                    reply(S_OK);
                    return 1;
                case StreamingProtocol::ExitBeforeInit::RefusedEndsThread:
                    reply(E_UNEXPECTED);
                    return 1;
                // Leaves only the switch, so the refusal below is sent and the thread keeps
                // waiting for init.
                case StreamingProtocol::ExitBeforeInit::Refused:
                    break;
            }
        }
        reply(E_UNEXPECTED);
    }
    HRESULT hr = OnThreadCreate();
    if (FAILED(hr)) {
        // Runs even after a failed OnThreadCreate(), so an override must cope with partial set-up.
        OnThreadDestroy();
        reply(hr);
        return 1;
    }
    reply(S_OK);

    for (;;) {
        const DWORD command = getRequest();
        if (command == m_protocol.pause || command == m_protocol.run) {
            // Answered before the loop, or the caller would stay blocked for as long as samples
            // flow.
            reply(S_OK);
            DoBufferProcessingLoop();
        } else if (command == m_protocol.exit) {
            // The caller is released before OnThreadDestroy() runs; only joining the thread waits
            // for that.
            reply(S_OK);
            break;
        } else if (m_protocol.restart != kNoCommand && command == m_protocol.restart) {
            OnRestart();
            reply(S_OK);
        } else if (command == m_protocol.stop || inSet(m_protocol.quiet, command)) {
            reply(S_OK);
        } else {
            reply(E_NOTIMPL);
        }
    }
    hr = OnThreadDestroy();
    return FAILED(hr) ? 1 : 0;
}

HRESULT StreamingWorker::DoBufferProcessingLoop() {
    OnThreadStartPlay();
    for (;;) {
        DWORD command = 0;
        if (checkRequest(&command)) {
            if (command == m_protocol.pause || command == m_protocol.run) {
                reply(S_OK);
            } else if (inSet(m_protocol.leaveLoop, command)) {
                // No reply here: the command stays pending, and threadProc() reads it again and
                // answers it.
                return S_FALSE;
            } else {
                reply(E_UNEXPECTED);
            }
            continue;
        }
        StreamStep step = BeforeFill();
        if (step.kind == StreamStep::Kind::GoOn) {
            Event* flush = FlushEvent();
            // A set flush event ends the loop without an end of stream; wait(0) only polls.
            step = flush != nullptr && flush->wait(0) ? StreamStep::leave() : Produce();
        }
        switch (step.kind) {
            case StreamStep::Kind::GoOn:
            case StreamStep::Kind::Yield:
                // Both go back to the command check first.
                continue;
            case StreamStep::Kind::Leave:
                return S_OK;
            case StreamStep::Kind::EndOfStream:
                StreamOutput().DeliverEndOfStream();
                // The thread lives on in threadProc(), waiting for its next command.
                return S_OK;
            case StreamStep::Kind::Abort:
                // The abort is told before the end goes downstream: renderers that finish on
                // that end must not have the run complete before it is known to have failed.
                StreamOutput().filter().NotifyEvent(EC_ERRORABORT, step.result, 0);
                StreamOutput().DeliverEndOfStream();
                return step.result;
        }
    }
}

}  // namespace kel::graph
