/*
 * Pulls data from an upstream IAsyncReader on a worker thread and passes it on through Receive().
 * connect() obtains the reader and the allocator, active() commits the allocator and starts the
 * thread, and threadProc() takes commands and runs process() for CmdRun. process() works on a copy
 * of the range in m_start and m_stop, which m_lock guards. To stop or pause, the reader is flushed
 * so that a blocked read returns and the worker can take the next command.
 */
#include "graph/PullPin.h"

#include <algorithm>

namespace kel::graph {

using namespace kel::base;
using kel::com::ComPtr;

PullPin::PullPin() = default;

PullPin::~PullPin() {
    inactive();
}

HRESULT PullPin::connect(IUnknown* output, IMemAllocator* preferred, Mode mode,
                         const ALLOCATOR_PROPERTIES& wishes) {
    if (output == nullptr) return E_POINTER;
    std::lock_guard lock(m_lock);
    if (m_reader) return VFW_E_ALREADY_CONNECTED;
    void* raw = nullptr;
    if (FAILED(output->QueryInterface(IAsyncReader::kIid, &raw)) || raw == nullptr) return VFW_E_NO_TRANSPORT;
    ComPtr<IAsyncReader> reader = ComPtr<IAsyncReader>::adopt(static_cast<IAsyncReader*>(raw));
    ALLOCATOR_PROPERTIES props = wishes;
    ComPtr<IMemAllocator> allocator;
    HRESULT hr = reader->RequestAllocator(preferred, &props, allocator.put());
    if (FAILED(hr)) return hr;
    LONGLONG total = 0, available = 0;
    hr = reader->Length(&total, &available);
    if (FAILED(hr)) return hr;
    // Members are set only after each request has succeeded, so a failed connect() leaves the pin
    // unconnected.
    m_reader = std::move(reader);
    m_allocator = std::move(allocator);
    m_mode = mode;
    m_start = 0;
    m_stop = total;
    return S_OK;
}

HRESULT PullPin::disconnect() {
    // This comes before the lock is taken: process() needs m_lock, so waiting for the worker while
    // holding it could deadlock.
    inactive();
    std::lock_guard lock(m_lock);
    m_reader.reset();
    m_allocator.reset();
    return S_OK;
}

HRESULT PullPin::active() {
    if (!m_reader || !m_allocator) return E_UNEXPECTED;
    // The worker asks for buffers as soon as it runs, so the allocator has to be committed first.
    HRESULT hr = m_allocator->Commit();
    if (FAILED(hr)) return hr;
    if (threadExists()) return S_OK;
    if (!create()) return E_FAIL;
    return callWorker(CmdRun);
}

HRESULT PullPin::inactive() {
    if (!threadExists()) return S_OK;
    // A thread waiting for a buffer or a read wakes up to its failure and takes the command.
    if (m_allocator) m_allocator->Decommit();
    if (m_reader) m_reader->BeginFlush();
    callWorker(CmdExit);
    close();
    // The flush ends only after the thread is gone, so no new read can start in between.
    if (m_reader) m_reader->EndFlush();
    return S_OK;
}

HRESULT PullPin::pausePulling() {
    if (!threadExists()) return S_OK;
    if (m_reader) m_reader->BeginFlush();
    // The worker answers only once process() has returned, so pulling has ended when this call is
    // back.
    const HRESULT hr = callWorker(CmdPause);
    if (m_reader) m_reader->EndFlush();
    return hr;
}

HRESULT PullPin::resumePulling() {
    if (!threadExists()) return S_OK;
    // Pulling starts again at m_start, not where it was paused; seek() sets another range.
    return callWorker(CmdRun);
}

HRESULT PullPin::seek(LONGLONG start, LONGLONG stop) {
    if (start < 0) return E_INVALIDARG;
    std::lock_guard lock(m_lock);
    LONGLONG total = 0, available = 0;
    if (m_reader && SUCCEEDED(m_reader->Length(&total, &available))) {
        // A negative stop means the end. With total 1000, start 1200 and stop -1 both become 1000,
        // an empty range for which process() goes straight to EndOfStream().
        if (stop < 0 || stop > total) stop = total;
        start = std::min(start, total);
    }
    // A pull in progress keeps the range it copied; the new one counts from the next CmdRun.
    m_start = start;
    m_stop = std::max(start, stop);
    return S_OK;
}

HRESULT PullPin::duration(LONGLONG* length) {
    if (length == nullptr) return E_POINTER;
    if (!m_reader) return VFW_E_NOT_CONNECTED;
    LONGLONG available = 0;
    return m_reader->Length(length, &available);
}

DWORD PullPin::threadProc() {
    for (;;) {
        const DWORD command = getRequest();
        // The reply goes out before process() runs, so the sender of CmdRun does not wait for the
        // whole pull.
        reply(S_OK);
        if (command == CmdExit) return 0;
        if (command == CmdRun) process();
    }
}

void PullPin::process() {
    LONGLONG position, stop;
    {
        std::lock_guard lock(m_lock);
        position = m_start;
        stop = m_stop;
    }
    DWORD command;
    while (position < stop) {
        // The command is only noticed here; threadProc() fetches and answers it after the return.
        if (checkRequest(&command)) return;
        ComPtr<IMediaSample> sample;
        HRESULT hr = m_allocator->GetBuffer(sample.put(), nullptr, nullptr, 0);
        if (FAILED(hr)) return;
        // The last piece is cut to the range: 10000 bytes with samples of 4096 give 4096, 4096 and
        // 1808.
        const LONGLONG length = std::min<LONGLONG>(sample->GetSize(), stop - position);
        // Sample times carry byte positions here: byte n is stamped n * kUnits, which tells the
        // reader what to read.
        REFERENCE_TIME first = position * kUnits;
        REFERENCE_TIME last = (position + length) * kUnits;
        sample->SetTime(&first, &last);
        if (m_mode == Mode::Sync) {
            hr = m_reader->SyncReadAligned(sample.get());
        } else {
            hr = m_reader->Request(sample.get(), 0);
            if (SUCCEEDED(hr)) {
                IMediaSample* done = nullptr;
                DWORD_PTR user = 0;
                hr = m_reader->WaitForNext(kInfinite, &done, &user);
                // The request's sample comes back with the reference it went out with.
                if (done != nullptr) done->Release();
            }
        }
        if (FAILED(hr)) {
            // A flush (stop or seek) ends the pull quietly; anything else is an error.
            if (!checkRequest(nullptr)) OnError(hr);
            return;
        }
        // A result other than S_OK from downstream ends the pull without EndOfStream().
        if (Receive(sample.get()) != S_OK) return;
        position += length;
    }
    EndOfStream();
}

}  // namespace kel::graph
