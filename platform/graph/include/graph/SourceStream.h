#pragma once
// An output pin with a worker thread that fills and delivers samples. Active starts the
// thread (init, then pause); Inactive stops and ends it. The delivery loop gets a buffer,
// calls FillBuffer (required) and delivers it: S_FALSE from FillBuffer ends the stream,
// a failure ends it and sends EC_ERRORABORT; a refused delivery ends the loop quietly.

#include "graph/BaseOutputPin.h"
#include "graph/StreamingWorker.h"

namespace kel::graph {

class SourceStream : public BaseOutputPin, public StreamingWorker {
public:
    enum Command : DWORD { CmdInit = 0, CmdPause = 1, CmdRun = 2, CmdStop = 3, CmdExit = 4 };
    // Stop and exit end the delivery loop; exit before init ends the thread.
    static const StreamingProtocol kProtocol;

    SourceStream(BaseFilter& filter, std::u16string name);
    ~SourceStream() override;

    HRESULT Active() override;
    HRESULT Inactive() override;

    HRESULT Init() { return callWorker(CmdInit); }
    HRESULT Exit() { return callWorker(CmdExit); }
    HRESULT RunThread() { return callWorker(CmdRun); }
    HRESULT PauseThread() { return callWorker(CmdPause); }
    HRESULT StopThread() { return callWorker(CmdStop); }

protected:
    // Required, streaming thread: fills the sample (data, length, times, flags). S_FALSE
    // ends the stream.
    HRESULT FillBuffer(IMediaSample* sample) override = 0;
    BaseOutputPin& StreamOutput() override { return *this; }
};

}  // namespace kel::graph
