#include "graphtest/ByteStreamSource.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/CriticalSection.h"
#include "base/TextConversion.h"
#include "com/TaskMemory.h"
#include "graph/MemAllocator.h"

namespace kel::graph::testkit {

using namespace kel::base;
using kel::com::ComPtr;

namespace {

// IPin and IAsyncReader both have BeginFlush and EndFlush: each side gets its own.
class PinSide : public BasePin {
public:
    using BasePin::BasePin;
    HRESULT EndOfStream() override { return E_UNEXPECTED; }
    HRESULT BeginFlush() override { return E_UNEXPECTED; }
    HRESULT EndFlush() override { return E_UNEXPECTED; }
};

class ReaderSide : public IAsyncReader {
public:
    HRESULT BeginFlush() override { return readerBeginFlush(); }
    HRESULT EndFlush() override { return readerEndFlush(); }

protected:
    virtual HRESULT readerBeginFlush() = 0;
    virtual HRESULT readerEndFlush() = 0;
};

}  // namespace

class ByteStreamSource::Output : public PinSide, public ReaderSide {
public:
    explicit Output(ByteStreamSource& source) : PinSide(source, u"Output", PINDIR_OUTPUT), m_source(source) {}

    HRESULT QueryInterface(const IID& iid, void** object) override {
        return BasePin::QueryInterface(iid, object);
    }
    ULONG AddRef() override { return BasePin::AddRef(); }
    ULONG Release() override { return BasePin::Release(); }
    HRESULT NonDelegatingQueryInterface(const IID& iid, void** object) override {
        if (iid == IAsyncReader::kIid) {
            if (object == nullptr) return E_POINTER;
            return kel::com::getInterface(static_cast<IAsyncReader*>(this), object);
        }
        return BasePin::NonDelegatingQueryInterface(iid, object);
    }

    HRESULT CheckMediaType(const MediaType& type) override {
        std::lock_guard lock(m_source.m_dataLock);
        return type == m_source.m_type ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    HRESULT GetMediaType(int position, MediaType* type) override {
        if (position < 0) return E_INVALIDARG;
        if (position > 0) return VFW_S_NO_MORE_ITEMS;
        std::lock_guard lock(m_source.m_dataLock);
        *type = m_source.m_type;
        return S_OK;
    }
    HRESULT RequestAllocator(IMemAllocator* preferred, ALLOCATOR_PROPERTIES* props,
                             IMemAllocator** actual) override {
        if (props == nullptr || actual == nullptr) return E_POINTER;
        *actual = nullptr;
        ComPtr<IMemAllocator> allocator = preferred;
        if (!allocator) {
            HRESULT hr = MemAllocator::create(allocator.put());
            if (FAILED(hr)) return hr;
        }
        ALLOCATOR_PROPERTIES request = *props;
        if (request.cBuffers <= 0) request.cBuffers = 1;
        if (request.cbBuffer <= 0) request.cbBuffer = 4096;
        if (request.cbAlign <= 0) request.cbAlign = 1;
        ALLOCATOR_PROPERTIES got;
        HRESULT hr = allocator->SetProperties(&request, &got);
        if (FAILED(hr)) return hr;
        *props = got;
        *actual = allocator.detach();
        return S_OK;
    }

    HRESULT Request(IMediaSample* sample, DWORD_PTR user) override {
        if (sample == nullptr) return E_POINTER;
        std::lock_guard lock(m_queueLock);
        if (m_flushing) return VFW_E_WRONG_STATE;
        sample->AddRef();
        m_queue.push_back({sample, user});
        m_queued.notify_one();
        return S_OK;
    }

    HRESULT WaitForNext(DWORD timeoutMs, IMediaSample** sample, DWORD_PTR* user) override {
        if (sample == nullptr || user == nullptr) return E_POINTER;
        *sample = nullptr;
        Pending next;
        {
            std::unique_lock lock(m_queueLock);
            auto ready = [&] { return m_flushing || !m_queue.empty(); };
            if (timeoutMs == kInfinite)
                m_queued.wait(lock, ready);
            else if (!m_queued.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready))
                return VFW_E_TIMEOUT;
            if (m_queue.empty()) return VFW_E_WRONG_STATE;
            next = m_queue.front();
            m_queue.pop_front();
        }
        *sample = next.sample;
        *user = next.user;
        // A request taken while flushing comes back unread.
        bool flushing;
        {
            std::lock_guard lock(m_queueLock);
            flushing = m_flushing;
        }
        return flushing ? VFW_E_WRONG_STATE : SyncReadAligned(next.sample);
    }

    HRESULT SyncReadAligned(IMediaSample* sample) override {
        if (sample == nullptr) return E_POINTER;
        REFERENCE_TIME start = 0, stop = 0;
        if (FAILED(sample->GetTime(&start, &stop))) return VFW_E_SAMPLE_TIME_NOT_SET;
        const LONGLONG position = start / kUnits;
        const LONGLONG length = (stop - start) / kUnits;
        if (position < 0 || length < 0 || length > sample->GetSize()) return E_INVALIDARG;
        BYTE* buffer = nullptr;
        sample->GetPointer(&buffer);
        LONG got = 0;
        const HRESULT hr = m_source.read(position, static_cast<LONG>(length), buffer, &got);
        if (FAILED(hr)) return hr;
        sample->SetActualDataLength(got);
        return got == length ? S_OK : S_FALSE;
    }

    HRESULT SyncRead(LONGLONG position, LONG length, BYTE* buffer) override {
        if (buffer == nullptr) return E_POINTER;
        LONG got = 0;
        const HRESULT hr = m_source.read(position, length, buffer, &got);
        if (FAILED(hr)) return hr;
        return got == length ? S_OK : S_FALSE;
    }

    HRESULT Length(LONGLONG* total, LONGLONG* available) override {
        if (total == nullptr || available == nullptr) return E_POINTER;
        *total = *available = m_source.size();
        return S_OK;
    }

protected:
    HRESULT readerBeginFlush() override {
        std::lock_guard lock(m_queueLock);
        m_flushing = true;
        m_queued.notify_all();
        return S_OK;
    }
    HRESULT readerEndFlush() override {
        std::lock_guard lock(m_queueLock);
        m_flushing = false;
        return S_OK;
    }

private:
    struct Pending {
        IMediaSample* sample = nullptr;
        DWORD_PTR user = 0;
    };
    ByteStreamSource& m_source;
    std::mutex m_queueLock;
    std::condition_variable m_queued;
    std::deque<Pending> m_queue;
    bool m_flushing = false;
};

ByteStreamSource* ByteStreamSource::create() {
    auto* source = new ByteStreamSource();
    source->NonDelegatingAddRef();
    return source;
}

ByteStreamSource::ByteStreamSource()
    : Implements(CLSID_ByteStreamSource, u"Byte Stream Source"), m_output(std::make_unique<Output>(*this)) {}

ByteStreamSource::~ByteStreamSource() = default;

BasePin* ByteStreamSource::GetPin(int index) {
    return index == 0 ? m_output.get() : nullptr;
}

IPin* ByteStreamSource::output() {
    return m_output.get();
}

void ByteStreamSource::setBuffer(std::vector<BYTE> bytes, const GUID& subtype) {
    std::lock_guard lock(m_dataLock);
    m_bytes = std::move(bytes);
    m_file = FileDescriptor();
    m_fileSize = 0;
    m_type = MediaType(MEDIATYPE_Stream, subtype);
    m_name.clear();
}

HRESULT ByteStreamSource::Load(const char16_t* fileName, const MediaType* type) {
    if (fileName == nullptr) return E_POINTER;
    const std::string path = utf16ToUtf8(fileName);
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file.valid()) return hresultFromErrno(errno);
    struct stat info {};
    if (::fstat(file.get(), &info) != 0) return hresultFromErrno(errno);
    if (!S_ISREG(info.st_mode)) return E_INVALIDARG;
    std::lock_guard lock(m_dataLock);
    m_bytes.clear();
    m_file = std::move(file);
    m_fileSize = info.st_size;
    m_name = fileName;
    m_type = type != nullptr ? *type : MediaType(MEDIATYPE_Stream, kel::base::GUID_NULL);
    return S_OK;
}

HRESULT ByteStreamSource::GetCurFile(char16_t** fileName, MediaType* type) {
    if (fileName == nullptr) return E_POINTER;
    std::lock_guard lock(m_dataLock);
    const std::size_t bytes = (m_name.size() + 1) * sizeof(char16_t);
    *fileName = static_cast<char16_t*>(kel::com::CoTaskMemAlloc(bytes));
    if (*fileName == nullptr) return E_OUTOFMEMORY;
    std::memcpy(*fileName, m_name.c_str(), bytes);
    if (type != nullptr) *type = m_type;
    return S_OK;
}

LONGLONG ByteStreamSource::size() const {
    std::lock_guard lock(m_dataLock);
    return m_file.valid() ? m_fileSize : static_cast<LONGLONG>(m_bytes.size());
}

HRESULT ByteStreamSource::read(LONGLONG position, LONG length, BYTE* buffer, LONG* got) {
    *got = 0;
    if (position < 0 || length < 0) return E_INVALIDARG;
    std::lock_guard lock(m_dataLock);
    const LONGLONG total = m_file.valid() ? m_fileSize : static_cast<LONGLONG>(m_bytes.size());
    if (position >= total) return S_FALSE;
    const LONG count = static_cast<LONG>(std::min<LONGLONG>(length, total - position));
    if (!m_file.valid()) {
        std::memcpy(buffer, m_bytes.data() + position, static_cast<std::size_t>(count));
        *got = count;
        return S_OK;
    }
    LONG done = 0;
    while (done < count) {
        const ssize_t n =
            ::pread(m_file.get(), buffer + done, static_cast<std::size_t>(count - done), position + done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return hresultFromErrno(errno);
        if (n == 0) break;
        done += static_cast<LONG>(n);
    }
    *got = done;
    return S_OK;
}

}  // namespace kel::graph::testkit
