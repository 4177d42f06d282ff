/*
 * Serves bytes by position, from memory or from a regular file, to a peer that pulls them.
 * setBuffer and Load each replace the other's content together with the media type. The output pin
 * holds no data and asks the source for type, size and bytes. m_dataLock guards that state but is
 * taken anew in each call, so a size may be out of date by the next read if the content is
 * replaced in between.
 */
#include "graph/testkit/ByteStreamSource.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/CriticalSection.h"
#include "base/TextConversion.h"
#include "com/TaskMemory.h"
#include "graph/AsyncReaderPin.h"

namespace kel::graph::testkit {

using namespace kel::base;
using kel::com::ComPtr;

class ByteStreamSource::Output : public AsyncReaderPin {
public:
    explicit Output(ByteStreamSource& source) : AsyncReaderPin(source, 4096), m_source(source) {}

    HRESULT CheckMediaType(const MediaType& type) override {
        std::lock_guard lock(m_source.m_dataLock);
        return type == m_source.m_type ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }

protected:
    MediaType streamType() const override {
        std::lock_guard lock(m_source.m_dataLock);
        return m_source.m_type;
    }
    HRESULT readAt(LONGLONG position, LONG length, BYTE* buffer, LONG* got) override {
        return m_source.read(position, length, buffer, got);
    }
    LONGLONG streamSize() const override { return m_source.size(); }

private:
    ByteStreamSource& m_source;
};

ByteStreamSource* ByteStreamSource::create() {
    // The reference taken below belongs to the caller, who has to release it.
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
    // An empty descriptor is what marks memory mode: size and read both test m_file.valid() to
    // choose where the bytes come from.
    m_file = FileDescriptor();
    m_fileSize = 0;
    m_type = MediaType(MEDIATYPE_Stream, subtype);
    m_name.clear();
}

HRESULT ByteStreamSource::Load(const char16_t* fileName, const MediaType* type) {
    if (fileName == nullptr) return E_POINTER;
    const std::string path = utf16ToUtf8(fileName);
    // Opening and checking happen before the lock and the assignments, so a failed load leaves the
    // earlier content in place.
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
    // The extra character is the terminator: a name of 5 characters takes 12 bytes. After
    // setBuffer the name is empty and the caller gets just the terminator.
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
    // A start at or past the end gives S_FALSE and no bytes, while a read that merely crosses the
    // end is shortened: with 10 bytes in total, position 8 and length 5 yield 2 bytes and S_OK.
    if (position >= total) return S_FALSE;
    const LONG count = static_cast<LONG>(std::min<LONGLONG>(length, total - position));
    if (!m_file.valid()) {
        std::memcpy(buffer, m_bytes.data() + position, static_cast<std::size_t>(count));
        *got = count;
        return S_OK;
    }
    LONG done = 0;
    // pread may return less than asked, so the loop goes on until count is reached. An interrupted
    // call is repeated, an error leaves *got at 0 even after partial progress, and a result of 0
    // means the file has shrunk since Load and ends as a short read.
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
