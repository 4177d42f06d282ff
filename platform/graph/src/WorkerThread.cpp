/*
 * Runs one thread and hands it one command at a time. callWorker() stores a command and blocks
 * until the thread, which reads it with getRequest() or checkRequest(), calls reply(). Reading
 * does not consume the command; only reply() does.
 */
#include "graph/WorkerThread.h"

#include <system_error>

namespace kel::graph {

using namespace kel::base;

WorkerThread::WorkerThread() = default;

WorkerThread::~WorkerThread() {
    // Joins without sending a command, so the thread must already be ending.
    close();
}

bool WorkerThread::create() {
    std::lock_guard lock(m_threadLock);
    if (m_thread.joinable()) return false;
    try {
        m_thread = std::thread([this] { threadProc(); });
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

bool WorkerThread::threadExists() const {
    std::lock_guard lock(m_threadLock);
    return m_thread.joinable();
}

HRESULT WorkerThread::callWorker(DWORD command) {
    std::lock_guard access(m_accessLock);
    if (!threadExists()) return E_FAIL;
    {
        std::lock_guard lock(m_paramLock);
        m_param = command;
    }
    m_pending.store(true, std::memory_order_release);
    m_request.set();
    m_complete.wait();
    std::lock_guard lock(m_paramLock);
    return m_result;
}

void WorkerThread::close() {
    std::thread thread;
    {
        std::lock_guard lock(m_threadLock);
        // Moved out so that the join happens without the lock, which threadExists() needs.
        thread = std::move(m_thread);
    }
    if (thread.joinable()) thread.join();
}

DWORD WorkerThread::getRequest() {
    m_request.wait();
    std::lock_guard lock(m_paramLock);
    return m_param;
}

bool WorkerThread::checkRequest(DWORD* command) {
    if (!m_pending.load(std::memory_order_acquire)) return false;
    if (command != nullptr) {
        std::lock_guard lock(m_paramLock);
        *command = m_param;
    }
    return true;
}

void WorkerThread::reply(HRESULT result) {
    {
        std::lock_guard lock(m_paramLock);
        m_result = result;
    }
    // Cleared before m_complete is set: the caller may post again at once, and a later reset would
    // erase that command's signal.
    m_pending.store(false, std::memory_order_release);
    m_request.reset();
    m_complete.set();
}

}  // namespace kel::graph
