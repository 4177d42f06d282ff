/*
 * Encodes pictures on the caller's thread and leaves the file writing to worker threads. add takes
 * a slot from m_room, appends a job and counts it on m_queued; a worker woken by that count writes
 * the job in writeNext and gives the slot back. m_outstanding and m_idle change together under
 * m_lock so that finish can wait for the last write, and the first failure stays in m_failure for
 * later calls.
 */
#include "FrameFiles.h"

#include <mutex>
#include <new>
#include <system_error>
#include <utility>

#include "base/HResult.h"
#include "base/Waitable.h"
#include "graph/WorkerThread.h"

namespace kel::graph::filters {

using namespace kel::base;

namespace {

// Files queued at most beyond those being written: the caller runs ahead of the disk by this
// much.
constexpr int kQueued = 16;

// The worker's one command: end.
constexpr DWORD kExit = 0;

}  // namespace

// Writes the queued files until told to end.
class FrameFiles::Worker : public WorkerThread {
public:
    explicit Worker(FrameFiles& files) : m_files(files) {}
    ~Worker() override {
        if (threadExists()) callWorker(kExit);
        close();
    }

protected:
    DWORD threadProc() override {
        for (;;) {
            // A wake with index 1 has taken one count of m_queued, so writeNext may pop the front
            // job without checking for an empty deque.
            const WaitResult woken = waitForAny({&requestEvent(), &m_files.m_queued}, kInfinite);
            if (woken.status != WaitStatus::Signalled) return 1;
            if (woken.index == 1) {
                m_files.writeNext();
                continue;
            }
            const DWORD command = getRequest();
            reply(S_OK);
            if (command == kExit) return 0;
        }
    }

private:
    FrameFiles& m_files;
};

FrameFiles::FrameFiles(int workers)
    : m_writer(PngCompression::Fast), m_queued(0, kQueued), m_room(kQueued, kQueued) {
    for (int index = 0; index < workers; ++index) {
        auto worker = std::make_unique<Worker>(*this);
        if (!worker->create()) break;
        m_workers.push_back(std::move(worker));
    }
}

FrameFiles::~FrameFiles() {
    // This must come first, since a worker told to end does not empty the queue.
    finish();
    // Each worker is told to end and joined by its destructor.
    m_workers.clear();
}

HRESULT FrameFiles::add(std::filesystem::path path, const PngPicture& picture) {
    {
        std::lock_guard lock(m_lock);
        if (FAILED(m_failure)) return m_failure;
    }
    Job job{std::move(path), m_writer.encode(picture)};
    if (!job.bytes) return E_OUTOFMEMORY;
    if (m_workers.empty()) {
        const HRESULT hr = write(job);
        std::lock_guard lock(m_lock);
        if (FAILED(hr) && SUCCEEDED(m_failure)) m_failure = hr;
        return hr;
    }
    // The wait is made without m_lock: writeNext needs that lock before it can release a slot.
    m_room.wait();
    try {
        std::lock_guard lock(m_lock);
        m_jobs.push_back(std::move(job));
        // Counted after the push, so a push that throws leaves m_outstanding and m_idle as they
        // were.
        if (m_outstanding++ == 0) m_idle.reset();
    } catch (const std::bad_alloc&) {
        m_room.release();
        return E_OUTOFMEMORY;
    }
    m_queued.release();
    return S_OK;
}

HRESULT FrameFiles::finish() {
    m_idle.wait();
    std::lock_guard lock(m_lock);
    return m_failure;
}

void FrameFiles::writeNext() {
    Job job;
    bool skip;
    {
        std::lock_guard lock(m_lock);
        job = std::move(m_jobs.front());
        m_jobs.pop_front();
        // After a failure the run ends: the frames queued behind it are not written.
        skip = FAILED(m_failure);
    }
    // A skipped job still goes through the count and the release below, or finish and add would
    // wait forever.
    const HRESULT hr = skip ? S_OK : write(job);
    {
        std::lock_guard lock(m_lock);
        if (FAILED(hr) && SUCCEEDED(m_failure)) m_failure = hr;
        if (--m_outstanding == 0) m_idle.set();
    }
    m_room.release();
}

HRESULT FrameFiles::write(const Job& job) const {
    try {
        m_writer.writeFile(job.path, *job.bytes);
    } catch (const std::system_error& error) {
        return hresultFromErrno(error.code().value());
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

}  // namespace kel::graph::filters
