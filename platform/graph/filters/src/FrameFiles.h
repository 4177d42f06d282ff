#pragma once
// The PNG files of a run of video frames, written on worker threads: the frames are encoded in
// their order on the caller's thread (a frame equal to the one before is not encoded again) and
// their files put in place by a few workers at once, so that the waits of the file system (the
// blocks of a replaced frame freed, the new ones allocated) overlap. Each file is written beside
// its name and renamed over it, as base::writePngFile does: a name holds a whole frame or none.
// The first file that cannot be written fails the frames handed over after it and finish.

#include <deque>
#include <filesystem>
#include <memory>
#include <vector>

#include "base/CriticalSection.h"
#include "base/Event.h"
#include "base/PngWriter.h"
#include "base/Semaphore.h"
#include "graph/Interfaces.h"

namespace kel::graph::filters {

class FrameFiles {
public:
    // Up to `workers` threads (the caller writes the files itself when none can be started).
    explicit FrameFiles(int workers);
    // Waits for the files handed over, then ends the workers.
    ~FrameFiles();
    FrameFiles(const FrameFiles&) = delete;
    FrameFiles& operator=(const FrameFiles&) = delete;

    // Encodes the picture and hands its file to a worker (waiting while many are queued).
    // E_OUTOFMEMORY when it cannot be encoded; the first failure of a file written before, in
    // which case nothing more is written.
    HRESULT add(std::filesystem::path path, const base::PngPicture& picture);
    // Waits until every file handed over is in place: S_OK, or the first failure.
    HRESULT finish();

private:
    class Worker;
    struct Job {
        std::filesystem::path path;
        base::PngFrameWriter::Bytes bytes;
    };

    // The worker's side: the next job, written.
    void writeNext();
    HRESULT write(const Job& job) const;

    base::PngFrameWriter m_writer;
    base::Semaphore m_queued;  // a count for each job in m_jobs
    base::Semaphore m_room;    // a count for each job that may still be queued
    base::Event m_idle{base::ResetMode::Manual, base::InitialState::Set};  // nothing queued or being written
    base::LeafMutex m_lock;                                                // guards the fields below
    std::deque<Job> m_jobs;
    int m_outstanding = 0;  // queued or being written
    HRESULT m_failure = 0;
    std::vector<std::unique_ptr<Worker>> m_workers;
};

}  // namespace kel::graph::filters
