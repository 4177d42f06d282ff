/*
 * Stores a byte stream in a file, placing each sample at the byte position carried in its start
 * time. The input pin is also an IStream, so upstream can go back to read or rewrite parts of the
 * file through a separate position, m_position. Both routes share one descriptor, opened on demand
 * by openLocked() and guarded by m_fileLock. A name has to be set before anything is written, and
 * pausing from stop empties the file for the new run.
 */
#include "graph/filters/FileWriter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "FileIo.h"
#include "base/CriticalSection.h"
#include "base/TextConversion.h"
#include "com/TaskMemory.h"
#include "graph/BaseInputPin.h"
#include "graph/filters/Ids.h"

namespace kel::graph::filters {

using namespace kel::base;

class FileWriter::Input : public BaseInputPin, public IStream {
public:
    explicit Input(FileWriter& writer) : BaseInputPin(writer, u"in"), m_writer(writer) {}

    // Both base classes bring in the IUnknown methods, so these overrides send either path to the
    // pin's single identity and reference count.
    HRESULT QueryInterface(const IID& iid, void** object) override {
        return BasePin::QueryInterface(iid, object);
    }
    ULONG AddRef() override { return BasePin::AddRef(); }
    ULONG Release() override { return BasePin::Release(); }
    HRESULT NonDelegatingQueryInterface(const IID& iid, void** object) override {
        // Adds IStream to the interfaces the base pin answers for.
        if (iid == IStream::kIid) {
            if (object == nullptr) return E_POINTER;
            return kel::com::getInterface(static_cast<IStream*>(this), object);
        }
        return BaseInputPin::NonDelegatingQueryInterface(iid, object);
    }

    HRESULT CheckMediaType(const MediaType& type) override {
        return type.majortype == MEDIATYPE_Stream ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    HRESULT Receive(IMediaSample* sample) override {
        ScopedLock streaming(m_writer.streamingLock());
        HRESULT hr = BaseInputPin::Receive(sample);
        if (hr != S_OK) return hr;
        const SampleProperties& props = sampleProps();
        // The start value is a byte offset, not a time, so a sample without one has no place in
        // the file.
        if (!(props.flags & AM_SAMPLE_TIMEVALID) || props.start < 0) return VFW_E_SAMPLE_TIME_NOT_SET;
        if (props.buffer == nullptr || props.actualLength <= 0) return S_OK;
        hr = m_writer.writeAt(static_cast<std::uint64_t>(props.start), props.buffer,
                              static_cast<std::size_t>(props.actualLength));
        // Upstream stops on the failure and leaves the telling to the renderer.
        if (FAILED(hr)) m_writer.NotifyEvent(EC_ERRORABORT, hr, 0);
        return hr;
    }
    HRESULT EndOfStream() override {
        {
            // Waits for a Receive in progress. Samples are written before Receive returns, so
            // nothing is left to drain and the end can be reported at once.
            ScopedLock streaming(m_writer.streamingLock());
            const HRESULT hr = CheckStreaming();
            if (hr != S_OK) return hr;
        }
        // The file is complete for this run.
        m_writer.NotifyEvent(EC_COMPLETE, S_OK,
                             reinterpret_cast<LONG_PTR>(static_cast<IBaseFilter*>(&m_writer)));
        return S_OK;
    }

    // IStream
    HRESULT Read(void* buffer, ULONG count, ULONG* done) override {
        if (buffer == nullptr) return E_POINTER;
        std::lock_guard lock(m_writer.m_fileLock);
        if (done != nullptr) *done = 0;
        HRESULT hr = m_writer.openLocked();
        if (FAILED(hr)) return hr;
        ULONG got = 0;
        // pread may return less than asked, so the loop goes on until count is reached or the file
        // ends. It uses its own offset and leaves the descriptor's alone.
        while (got < count) {
            const ssize_t n = ::pread(m_writer.m_file.get(), static_cast<BYTE*>(buffer) + got, count - got,
                                      static_cast<off_t>(m_writer.m_position + got));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return hresultFromErrno(errno);
            if (n == 0) break;
            got += static_cast<ULONG>(n);
        }
        // Reached only without an error, so a failed read leaves the position where it was.
        // Reaching the end of the file early gives S_FALSE with the bytes that were there.
        m_writer.m_position += got;
        if (done != nullptr) *done = got;
        return got == count ? S_OK : S_FALSE;
    }
    HRESULT Write(const void* buffer, ULONG count, ULONG* done) override {
        if (buffer == nullptr) return E_POINTER;
        std::uint64_t at;
        {
            // The lock is released again before writeAt(), which takes it itself.
            std::lock_guard lock(m_writer.m_fileLock);
            at = m_writer.m_position;
        }
        if (done != nullptr) *done = 0;
        const HRESULT hr = m_writer.writeAt(at, static_cast<const BYTE*>(buffer), count);
        if (FAILED(hr)) return hr;
        // A failed write has already returned, so the position moves on only once all count bytes
        // are stored.
        std::lock_guard lock(m_writer.m_fileLock);
        m_writer.m_position = at + count;
        if (done != nullptr) *done = count;
        return S_OK;
    }
    HRESULT Seek(LONGLONG move, DWORD origin, std::uint64_t* position) override {
        std::lock_guard lock(m_writer.m_fileLock);
        HRESULT hr = m_writer.openLocked();
        if (FAILED(hr)) return hr;
        // In 128 bits the sum of base and move cannot overflow before the range check.
        __int128 base = 0;
        if (origin == STREAM_SEEK_CUR) {
            base = m_writer.m_position;
        } else if (origin == STREAM_SEEK_END) {
            struct stat info {};
            // The end is asked of the system, since samples written through the pin may have
            // lengthened the file.
            if (::fstat(m_writer.m_file.get(), &info) != 0) return hresultFromErrno(errno);
            base = info.st_size;
        } else if (origin != STREAM_SEEK_SET) {
            return E_INVALIDARG;
        }
        const __int128 target = base + move;
        // A target past the end is accepted, and a later write there extends the file. A refused
        // one leaves m_position unchanged.
        if (target < 0 || target > INT64_MAX) return E_INVALIDARG;
        m_writer.m_position = static_cast<std::uint64_t>(target);
        if (position != nullptr) *position = m_writer.m_position;
        return S_OK;
    }
    // Cuts or extends the file without moving m_position, which may then lie past the end.
    HRESULT SetSize(std::uint64_t size) override {
        if (size > static_cast<std::uint64_t>(INT64_MAX)) return E_INVALIDARG;
        std::lock_guard lock(m_writer.m_fileLock);
        HRESULT hr = m_writer.openLocked();
        if (FAILED(hr)) return hr;
        return ::ftruncate(m_writer.m_file.get(), static_cast<off_t>(size)) == 0 ? S_OK
                                                                                 : hresultFromErrno(errno);
    }

private:
    FileWriter& m_writer;
};

FileWriter* FileWriter::create() {
    auto* writer = new FileWriter();
    // This reference belongs to the caller.
    writer->NonDelegatingAddRef();
    return writer;
}

FileWriter::FileWriter()
    : Implements(CLSID_FileWriter, u"File writer"), m_input(std::make_unique<Input>(*this)) {}

FileWriter::~FileWriter() = default;

BasePin* FileWriter::GetPin(int index) {
    return index == 0 ? m_input.get() : nullptr;
}

IPin* FileWriter::input() {
    return m_input.get();
}

// Needs m_fileLock held. The descriptor is opened once and kept until SetFileName() replaces it;
// without a name the result is E_UNEXPECTED.
HRESULT FileWriter::openLocked() {
    if (m_file.valid()) return S_OK;
    if (m_name.empty()) return E_UNEXPECTED;
    std::string path;
    try {
        path = utf16ToUtf8(m_name);
    } catch (...) {
        return E_INVALIDARG;
    }
    // Opened for reading too, because IStream::Read uses the same descriptor. There is no O_TRUNC:
    // emptying the file is left to Pause().
    FileDescriptor file(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
    if (!file.valid()) return hresultFromErrno(errno);
    struct stat info {};
    if (::fstat(file.get(), &info) != 0) return hresultFromErrno(errno);
    if (!S_ISREG(info.st_mode)) return E_INVALIDARG;
    // Stored only after the checks, so m_file never holds something other than a regular file.
    m_file = std::move(file);
    return S_OK;
}

HRESULT FileWriter::writeAt(std::uint64_t position, const BYTE* data, std::size_t bytes) {
    std::lock_guard lock(m_fileLock);
    HRESULT hr = openLocked();
    if (FAILED(hr)) return hr;
    // Subtracting on the right avoids a sum that could wrap: for 100 bytes the highest position
    // accepted is INT64_MAX - 100.
    if (position > static_cast<std::uint64_t>(INT64_MAX) - bytes) return E_INVALIDARG;
    return writeAllAt(m_file.get(), data, bytes, position);
}

HRESULT FileWriter::Pause() {
    ScopedLock lock(m_filterLock);
    // Only a start from stop begins the file again; pausing a running filter keeps what was
    // written. With no connection the file is neither created nor emptied.
    if (m_state == State_Stopped && m_input->isConnected()) {
        std::lock_guard guard(m_fileLock);
        HRESULT hr = openLocked();
        if (FAILED(hr)) return hr;
        if (::ftruncate(m_file.get(), 0) != 0) return hresultFromErrno(errno);
        m_position = 0;
    }
    return BaseFilter::Pause();
}

// Only records the name. The file is opened at the next use, so a bad path is reported there and
// not here.
HRESULT FileWriter::SetFileName(const char16_t* fileName, const MediaType* type) {
    if (fileName == nullptr) return E_POINTER;
    ScopedLock lock(m_filterLock);
    if (!isStopped()) return VFW_E_NOT_STOPPED;
    std::lock_guard guard(m_fileLock);
    m_name = fileName;
    m_type = type != nullptr ? *type : MediaType();
    // Dropping the old descriptor makes openLocked() open the new name; otherwise writes would go
    // on to the previous file.
    m_file = FileDescriptor();
    m_position = 0;
    return S_OK;
}

// The caller frees the name with CoTaskMemFree; it is an empty string when none has been set.
HRESULT FileWriter::GetCurFile(char16_t** fileName, MediaType* type) {
    if (fileName == nullptr) return E_POINTER;
    std::lock_guard guard(m_fileLock);
    const std::size_t bytes = (m_name.size() + 1) * sizeof(char16_t);
    *fileName = static_cast<char16_t*>(kel::com::CoTaskMemAlloc(bytes));
    if (*fileName == nullptr) return E_OUTOFMEMORY;
    std::memcpy(*fileName, m_name.c_str(), bytes);
    if (type != nullptr) *type = m_type;
    return S_OK;
}

}  // namespace kel::graph::filters
