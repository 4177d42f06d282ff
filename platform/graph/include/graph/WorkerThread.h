#pragma once
// A thread driven by commands: the sender posts a command and blocks until the thread
// replies; with no thread the command fails at once with E_FAIL. The thread takes a
// command with getRequest (blocking) or checkRequest (polling); a command stays pending
// until replied, so a loop can see it and leave it for the outer loop to answer.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

#include "base/CriticalSection.h"
#include "base/Event.h"
#include "graph/Interfaces.h"

namespace kel::graph {

class WorkerThread {
public:
    WorkerThread();
    virtual ~WorkerThread();
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;

    // Starts threadProc; false when a thread already runs or none can be made.
    bool create();
    bool threadExists() const;
    // Sends a command and waits for the reply; E_FAIL when there is no thread.
    HRESULT callWorker(DWORD command);
    // Waits for the thread to end (after it was told to exit).
    void close();

    // Worker side.
    DWORD getRequest();
    bool checkRequest(DWORD* command);
    void reply(HRESULT result);
    // Signalled while a command waits: lets the worker wait on it beside other objects.
    kel::base::Event& requestEvent() { return m_request; }

protected:
    // Runs on the new thread; its value is the thread's result.
    virtual DWORD threadProc() = 0;

private:
    // One sender at a time, held while its command waits for the reply.
    kel::base::CriticalSection m_accessLock{kel::base::LockLevel::Command};
    mutable kel::base::LeafMutex m_threadLock;
    std::thread m_thread;
    kel::base::Event m_request{kel::base::ResetMode::Manual};
    kel::base::Event m_complete{kel::base::ResetMode::Auto};
    std::atomic<bool> m_pending{false};  // mirrors m_request for checks that must not block or allocate
    kel::base::LeafMutex m_paramLock;
    DWORD m_param = 0;
    HRESULT m_result = 0;
};

}  // namespace kel::graph
