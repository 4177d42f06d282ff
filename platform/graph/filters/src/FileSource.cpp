/*
 * Serves a regular file as a byte stream that a downstream parser reads at the positions it wants.
 * Load() opens the file and settles its media type, either the one given or one found from the
 * file's bytes, and the output pin answers type, size and read requests from that state.
 * m_dataLock guards the file together with its size, name and type. Load() may be repeated as long
 * as the pin is not connected.
 */
#include "graph/filters/FileSource.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

#include "base/InputFile.h"
#include "base/TextConversion.h"
#include "com/TaskMemory.h"
#include "graph/AsyncReaderPin.h"
#include "graph/CheckBytes.h"
#include "graph/Guids.h"
#include "graph/MemAllocator.h"
#include "graph/filters/Ids.h"

namespace kel::graph::filters {

using namespace kel::base;
using kel::com::ComPtr;

namespace {

// Guards g_finder, which all sources in the process share.
std::mutex g_finderLock;
FileSource::TypeFinder g_finder;

}  // namespace

class FileSource::Output : public AsyncReaderPin {
public:
    explicit Output(FileSource& source) : AsyncReaderPin(source, 65536), m_source(source) {}

    HRESULT CheckMediaType(const MediaType& type) override {
        // One copy is taken so that both comparisons look at the same type.
        const MediaType ours = m_source.type();
        if (type.majortype != ours.majortype) return VFW_E_TYPE_NOT_ACCEPTED;
        // An untyped stream is offered to any parser that wants a byte stream.
        if (ours.subtype != GUID_NULL && type.subtype != ours.subtype) return VFW_E_TYPE_NOT_ACCEPTED;
        return S_OK;
    }

protected:
    MediaType streamType() const override { return m_source.type(); }
    HRESULT readAt(LONGLONG position, LONG length, BYTE* buffer, LONG* got) override {
        return m_source.read(position, length, buffer, got);
    }
    LONGLONG streamSize() const override { return m_source.size(); }

private:
    FileSource& m_source;
};

// Applies to later Load() calls; an empty finder brings back the lookup by check bytes.
void FileSource::setTypeFinder(TypeFinder finder) {
    std::lock_guard lock(g_finderLock);
    g_finder = std::move(finder);
}

FileSource* FileSource::create() {
    auto* source = new FileSource();
    // This reference belongs to the caller.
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
    // A connected parser has agreed on the type and reads from this file, so neither may change
    // beneath it.
    if (m_output->isConnected()) return VFW_E_ALREADY_CONNECTED;
    std::string path;
    try {
        path = utf16ToUtf8(fileName);
    } catch (...) {
        return E_INVALIDARG;
    }
    // Only a regular file, opened without waiting for a FIFO's writer; it is read where the
    // pins ask, never whole, so its size needs no cap below what a position can address.
    InputFile input;
    try {
        input = openInputFile(path, static_cast<std::uint64_t>(std::numeric_limits<LONGLONG>::max()));
    } catch (const InputFileError& error) {
        return error.kind() == InputFileError::Kind::NotRegular ? E_INVALIDARG
                                                                : hresultFromErrno(error.error());
    }
    {
        // File and size change under one lock, so a concurrent read cannot pair the old file with
        // the new size.
        std::lock_guard lock(m_dataLock);
        m_file = std::move(input.file);
        m_size = input.status.st_size;
        m_name = fileName;
        m_type = MediaType(MEDIATYPE_Stream, GUID_NULL);
    }
    if (type != nullptr) {
        // A given type is taken as it is, and no detection runs.
        std::lock_guard lock(m_dataLock);
        m_type = *type;
        return S_OK;
    }
    TypeFinder finder;
    {
        // The finder is copied so that it runs without the lock, and setTypeFinder() need not wait
        // for its file reads.
        std::lock_guard lock(g_finderLock);
        finder = g_finder;
    }
    GUID subtype = GUID_NULL;
    if (!finder) {
        // The check bytes registered for byte-stream file types.
        finder = [](const ReadAt& readAt, LONGLONG size, GUID* found) {
            // The size test keeps the cast to LONG in range. A short read counts as failure, so
            // bytes beyond the end of the file are never compared.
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
                // A failed lookup is treated as no match, and the file still loads as an untyped
                // stream.
                return false;
            }
        };
    }
    {
        // read() takes m_dataLock itself, so the finder has to run with it released. A failed read
        // shows up as 0 bytes.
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

// The caller frees the name with CoTaskMemFree. Before any Load() it is an empty string, not null.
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

// A read that crosses the end is shortened and still succeeds: with a size of 1000, asking for 300
// bytes at 900 gives 100. At or past the end the result is S_FALSE with no bytes.
HRESULT FileSource::read(LONGLONG position, LONG length, BYTE* buffer, LONG* got) {
    *got = 0;
    if (position < 0 || length < 0) return E_INVALIDARG;
    // Held across the whole read, so that Load() cannot replace the descriptor meanwhile.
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
        // The file may have shrunk since its size was recorded; what was read so far is returned
        // as a success.
        if (n == 0) break;
        done += static_cast<LONG>(n);
    }
    *got = done;
    return S_OK;
}

}  // namespace kel::graph::filters
