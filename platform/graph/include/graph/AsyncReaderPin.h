#pragma once
// The output pin of a byte-stream source: answers IAsyncReader over the bytes a subclass
// reads. Requests queue up and are read by WaitForNext; a flush hands them back unread.

#include <condition_variable>
#include <deque>
#include <mutex>

#include "graph/AsyncReader.h"
#include "graph/BasePin.h"

namespace kel::graph {

namespace detail {

// IPin and IAsyncReader both have BeginFlush and EndFlush: each side gets its own.
class ReaderPinSide : public BasePin {
public:
    using BasePin::BasePin;
    HRESULT EndOfStream() override { return kel::base::E_UNEXPECTED; }
    HRESULT BeginFlush() override { return kel::base::E_UNEXPECTED; }
    HRESULT EndFlush() override { return kel::base::E_UNEXPECTED; }
};

class ReaderSide : public IAsyncReader {
public:
    HRESULT BeginFlush() override { return readerBeginFlush(); }
    HRESULT EndFlush() override { return readerEndFlush(); }

protected:
    virtual HRESULT readerBeginFlush() = 0;
    virtual HRESULT readerEndFlush() = 0;
};

}  // namespace detail

class AsyncReaderPin : public detail::ReaderPinSide, public detail::ReaderSide {
public:
    // An allocator request without a buffer size gets defaultBufferSize.
    AsyncReaderPin(BaseFilter& filter, LONG defaultBufferSize);

    HRESULT QueryInterface(const IID& iid, void** object) override;
    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT NonDelegatingQueryInterface(const IID& iid, void** object) override;

    // The one type the stream has.
    HRESULT GetMediaType(int position, MediaType* type) override;

    HRESULT RequestAllocator(IMemAllocator* preferred, ALLOCATOR_PROPERTIES* props,
                             IMemAllocator** actual) override;
    HRESULT Request(IMediaSample* sample, DWORD_PTR user) override;
    HRESULT WaitForNext(DWORD timeoutMs, IMediaSample** sample, DWORD_PTR* user) override;
    HRESULT SyncReadAligned(IMediaSample* sample) override;
    HRESULT SyncRead(LONGLONG position, LONG length, BYTE* buffer) override;
    HRESULT Length(LONGLONG* total, LONGLONG* available) override;

protected:
    virtual MediaType streamType() const = 0;
    // Reads [position, position + length) clipped to the end; the count read.
    virtual HRESULT readAt(LONGLONG position, LONG length, BYTE* buffer, LONG* got) = 0;
    virtual LONGLONG streamSize() const = 0;

    HRESULT readerBeginFlush() override;
    HRESULT readerEndFlush() override;

private:
    struct Pending {
        IMediaSample* sample = nullptr;
        DWORD_PTR user = 0;
    };
    const LONG m_defaultBufferSize;
    std::mutex m_queueLock;
    std::condition_variable m_queued;
    std::deque<Pending> m_queue;
    bool m_flushing = false;
};

}  // namespace kel::graph
