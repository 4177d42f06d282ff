#include "graph/filters/FileSource.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>

#include "base/TextConversion.h"
#include "com/TaskMemory.h"
#include "graph/BasePin.h"
#include "graph/CheckBytes.h"
#include "graph/Guids.h"
#include "graph/MemAllocator.h"
#include "graph/filters/Ids.h"

namespace kel::graph::filters {

using namespace kel::base;
using kel::com::ComPtr;

namespace {

std::mutex g_finderLock;
FileSource::TypeFinder g_finder;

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

class FileSource::Output : public PinSide, public ReaderSide {
public:
    explicit Output(FileSource& source) : PinSide(source, u"Output", PINDIR_OUTPUT), m_source(source) {}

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
        const MediaType ours = m_source.type();
        if (type.majortype != ours.majortype) return VFW_E_TYPE_NOT_ACCEPTED;
        // An untyped stream is offered to any parser that wants a byte stream.
        if (ours.subtype != GUID_NULL && type.subtype != ours.subtype) return VFW_E_TYPE_NOT_ACCEPTED;
        return S_OK;
    }
    HRESULT GetMediaType(int position, MediaType* type) override {
        if (position < 0) return E_INVALIDARG;
        if (position > 0) return VFW_S_NO_MORE_ITEMS;
        *type = m_source.type();
        return S_OK;
    }

    HRESULT RequestAllocator(IMemAllocator* preferred, ALLOCATOR_PROPERTIES* props,
                             IMemAllocator** actual) override {
        if (props == nullptr || actual == nullptr) return E_POINTER;
        *actual = nullptr;
        ComPtr<IMemAllocator> allocator = preferred;
        if (!allocator) {
            const HRESULT hr = MemAllocator::create(allocator.put());
            if (FAILED(hr)) return hr;
        }
        ALLOCATOR_PROPERTIES request = *props;
        request.cBuffers = std::max<LONG>(request.cBuffers, 1);
        if (request.cbBuffer <= 0) request.cbBuffer = 65536;
        request.cbAlign = std::max<LONG>(request.cbAlign, 1);
        ALLOCATOR_PROPERTIES got;
        const HRESULT hr = allocator->SetProperties(&request, &got);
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
        bool flushing;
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
            flushing = m_flushing;
        }
        *sample = next.sample;
        *user = next.user;
        // A request taken while flushing comes back unread.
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
    FileSource& m_source;
    std::mutex m_queueLock;
    std::condition_variable m_queued;
    std::deque<Pending> m_queue;
    bool m_flushing = false;
};

void FileSource::setTypeFinder(TypeFinder finder) {
    std::lock_guard lock(g_finderLock);
    g_finder = std::move(finder);
}

FileSource* FileSource::create() {
    auto* source = new FileSource();
    source->NonDelegatingAddRef();
    return source;
}

FileSource::FileSource()
    : Implements(CLSID_AsyncFileSource, u"File Source (Async)"),
      m_output(std::make_unique<Output>(*this)),
      m_type(MEDIATYPE_Stream, GUID_NULL) {}

FileSource::~FileSource() = default;

BasePin* FileSource::GetPin(int index) {
    return index == 0 ? m_output.get() : nullptr;
}

IPin* FileSource::output() {
    return m_output.get();
}

HRESULT FileSource::Load(const char16_t* fileName, const MediaType* type) {
    if (fileName == nullptr) return E_POINTER;
    ScopedLock filter(m_filterLock);
    if (m_output->isConnected()) return VFW_E_ALREADY_CONNECTED;
    std::string path;
    try {
        path = utf16ToUtf8(fileName);
    } catch (...) {
        return E_INVALIDARG;
    }
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file.valid()) return hresultFromErrno(errno);
    struct stat info {};
    if (::fstat(file.get(), &info) != 0) return hresultFromErrno(errno);
    if (!S_ISREG(info.st_mode)) return E_INVALIDARG;
    {
        std::lock_guard lock(m_dataLock);
        m_file = std::move(file);
        m_size = info.st_size;
        m_name = fileName;
        m_type = MediaType(MEDIATYPE_Stream, GUID_NULL);
    }
    if (type != nullptr) {
        std::lock_guard lock(m_dataLock);
        m_type = *type;
        return S_OK;
    }
    TypeFinder finder;
    {
        std::lock_guard lock(g_finderLock);
        finder = g_finder;
    }
    GUID subtype = GUID_NULL;
    if (!finder) {
        // The check bytes registered for byte-stream file types.
        finder = [](const ReadAt& readAt, LONGLONG size, GUID* found) {
            const ByteReader read = [&](std::int64_t position, std::span<std::uint8_t> bytes) {
                if (position < 0 || bytes.size() > 0x7FFFFFFF) return false;
                return readAt(position, static_cast<LONG>(bytes.size()), bytes.data()) ==
                       static_cast<LONG>(bytes.size());
            };
            try {
                const auto match = findFileType(size, read);
                if (!match) return false;
                *found = match->subtype;
                return true;
            } catch (...) {
                return false;
            }
        };
    }
    {
        ReadAt readAt = [this](LONGLONG position, LONG n, BYTE* buffer) {
            LONG got = 0;
            return SUCCEEDED(read(position, n, buffer, &got)) ? got : 0;
        };
        if (finder(readAt, size(), &subtype)) {
            std::lock_guard lock(m_dataLock);
            m_type.subtype = subtype;
        }
    }
    return S_OK;
}

HRESULT FileSource::GetCurFile(char16_t** fileName, MediaType* type) {
    if (fileName == nullptr) return E_POINTER;
    std::lock_guard lock(m_dataLock);
    const std::size_t bytes = (m_name.size() + 1) * sizeof(char16_t);
    *fileName = static_cast<char16_t*>(kel::com::CoTaskMemAlloc(bytes));
    if (*fileName == nullptr) return E_OUTOFMEMORY;
    std::memcpy(*fileName, m_name.c_str(), bytes);
    if (type != nullptr) *type = m_type;
    return S_OK;
}

LONGLONG FileSource::size() const {
    std::lock_guard lock(m_dataLock);
    return m_size;
}

MediaType FileSource::type() const {
    std::lock_guard lock(m_dataLock);
    return m_type;
}

HRESULT FileSource::read(LONGLONG position, LONG length, BYTE* buffer, LONG* got) {
    *got = 0;
    if (position < 0 || length < 0) return E_INVALIDARG;
    std::lock_guard lock(m_dataLock);
    if (!m_file.valid()) return E_UNEXPECTED;
    if (position >= m_size) return S_FALSE;
    const LONG count = static_cast<LONG>(std::min<LONGLONG>(length, m_size - position));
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

}  // namespace kel::graph::filters
