#pragma once
// The streaming thread of a pin or filter: a WorkerThread that answers a command protocol
// whose numbers and answers its owner gives as data, and a delivery loop that makes one
// sample at a time through hooks until a command comes that ends the loop.
//
// The thread answers every command but exit with E_UNEXPECTED until init, runs
// OnThreadCreate and answers init; then pause and run start the loop, stop (and the
// protocol's quiet commands) are answered S_OK, restart calls OnRestart, exit ends the
// thread after OnThreadDestroy, anything else gets E_NOTIMPL. Inside the loop pause and run
// are answered S_OK, the commands in `leaveLoop` end the loop unanswered (the thread answers
// them) and any other gets E_UNEXPECTED.
//
// One turn of the loop: BeforeFill; unless a flush is then under way, Produce,
// which by default takes a buffer of the output pin, has FillBuffer fill it and delivers it.

#include <cstdint>

#include "base/Event.h"
#include "graph/Interfaces.h"
#include "graph/WorkerThread.h"

namespace kel::graph {

class BaseOutputPin;

// A set of command numbers, each below 32.
using CommandSet = std::uint32_t;
constexpr CommandSet commandBit(DWORD command) {
    return CommandSet{1} << command;
}
inline constexpr DWORD kNoCommand = 0xFFFFFFFF;

struct StreamingProtocol {
    enum class ExitBeforeInit {
        EndsThread,         // answered S_OK; the thread ends
        RefusedEndsThread,  // answered E_UNEXPECTED; the thread ends
        Refused             // answered E_UNEXPECTED like any other
    };

    DWORD init = 0;
    DWORD pause = 1;
    DWORD run = 2;
    DWORD stop = 3;
    DWORD exit = 4;
    DWORD restart = kNoCommand;  // answered S_OK after OnRestart, outside the loop
    CommandSet quiet = 0;        // answered S_OK outside the loop and nothing done
    CommandSet leaveLoop = 0;    // end the loop and are answered by the thread
    ExitBeforeInit exitBeforeInit = ExitBeforeInit::EndsThread;
};

// What a hook asks the loop to do next.
struct StreamStep {
    enum class Kind {
        GoOn,         // on to the next step of this turn
        Yield,        // back to look for a command
        Leave,        // end the loop quietly
        EndOfStream,  // deliver end of stream and end the loop
        Abort         // deliver end of stream, send EC_ERRORABORT with `result`, end the loop
    };
    Kind kind;
    HRESULT result = 0;

    static StreamStep goOn() { return {Kind::GoOn}; }
    static StreamStep yield() { return {Kind::Yield}; }
    static StreamStep leave() { return {Kind::Leave}; }
    static StreamStep endOfStream() { return {Kind::EndOfStream}; }
    static StreamStep abort(HRESULT result) { return {Kind::Abort, result}; }
};

class StreamingWorker : public WorkerThread {
public:
    explicit StreamingWorker(const StreamingProtocol& protocol);

    const StreamingProtocol& protocol() const { return m_protocol; }

protected:
    // Required: the pin that samples and the end of stream go out on.
    virtual BaseOutputPin& StreamOutput() = 0;

    // Optional hooks, all on the streaming thread.
    virtual HRESULT OnThreadCreate();
    virtual HRESULT OnThreadDestroy();
    // At the start of each loop.
    virtual HRESULT OnThreadStartPlay();
    // Before each sample: go on, yield to the commands, or end the loop.
    virtual StreamStep BeforeFill();
    // Makes and delivers one sample; by default through FillBuffer (S_OK delivers it,
    // S_FALSE ends the stream, a failure aborts it; a refused delivery ends the loop).
    virtual StreamStep Produce();
    // Fills a buffer for the default Produce; E_NOTIMPL unless overridden.
    virtual HRESULT FillBuffer(IMediaSample* sample);
    // The output pin had no buffer; by default waits for the next command.
    virtual void OnNoBuffer();
    // Set while a flush is under way: the loop ends instead of delivering then, since a
    // flush that came while BeforeFill worked reached nothing downstream and the sample
    // would wait there for good. Null when the owner has none.
    virtual kel::base::Event* FlushEvent();
    // The protocol's restart command, before it is answered.
    virtual void OnRestart();

    // Runs one delivery loop until a command ends it or the stream ends.
    HRESULT DoBufferProcessingLoop();
    // Waits up to ms for a command (a hook's pause between tries); true when one waits.
    bool WaitForCommand(std::uint32_t ms) { return requestEvent().wait(ms); }

    DWORD threadProc() override;

private:
    bool inSet(CommandSet set, DWORD command) const {
        return command < 32 && (set & commandBit(command)) != 0;
    }

    StreamingProtocol m_protocol;
};

}  // namespace kel::graph
