#pragma once
// Pulls a byte stream from an output pin's IAsyncReader on a thread of its own and hands
// each filled sample to Receive (required). Samples carry their byte range as times
// (position x kUnits). Synchronous mode reads with SyncReadAligned; otherwise with
// Request and WaitForNext. The owner's input pin calls connect from CheckConnect or
// CompleteConnect and disconnect from BreakConnect.

#include <mutex>

#include "com/ComPtr.h"
#include "graph/AsyncReader.h"
#include "graph/WorkerThread.h"

namespace kel::graph {

class PullPin : private WorkerThread {
public:
    enum class Mode { Sync, Async };

    PullPin();
    ~PullPin() override;

    // Takes the reader of output (E_NOINTERFACE/VFW_E_NO_TRANSPORT without one) and an
    // allocator: preferred when given, else the reader's choice for the buffer wishes.
    HRESULT connect(IUnknown* output, IMemAllocator* preferred, Mode mode,
                    const ALLOCATOR_PROPERTIES& wishes = {1, 65536, 1, 0});
    HRESULT disconnect();
    // Commits the allocator and starts pulling from the seek start.
    HRESULT active();
    // Stops the thread and decommits the allocator.
    HRESULT inactive();
    // Byte range of the next pull (stop -1: to the end).
    HRESULT seek(LONGLONG start, LONGLONG stop);
    // Ends a running pull (flushing the reader) and starts it again from the seek start;
    // a seek goes between them, with the flush downstream around it.
    HRESULT pausePulling();
    HRESULT resumePulling();
    HRESULT duration(LONGLONG* length);

    IAsyncReader* reader() const { return m_reader.get(); }
    IMemAllocator* allocator() const { return m_allocator.get(); }

protected:
    // Streaming thread of the pull.
    virtual HRESULT Receive(IMediaSample* sample) = 0;
    virtual HRESULT EndOfStream() = 0;
    virtual void OnError(HRESULT hr) = 0;
    virtual HRESULT BeginFlush() = 0;
    virtual HRESULT EndFlush() = 0;

private:
    enum Command : DWORD { CmdRun = 0, CmdPause = 1, CmdExit = 2 };
    DWORD threadProc() override;
    void process();

    kel::com::ComPtr<IAsyncReader> m_reader;
    kel::com::ComPtr<IMemAllocator> m_allocator;
    Mode m_mode = Mode::Sync;
    std::mutex m_lock;
    LONGLONG m_start = 0;
    LONGLONG m_stop = -1;
};

}  // namespace kel::graph
