#pragma once
// A source of a byte stream (a buffer, or a file opened by Load) whose output pin answers
// IAsyncReader. Reads past the end are cut short; offsets are checked in 64 bits.

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/FileDescriptor.h"
#include "graph/AsyncReader.h"
#include "graph/BaseFilter.h"
#include "graph/BasePin.h"
#include "graph/Guids.h"

namespace kel::graph::testkit {

inline constexpr CLSID CLSID_ByteStreamSource = kel::base::makeGuid("{C46282C8-0D87-4095-88D3-B2FCC821296D}");

class ByteStreamSource : public kel::com::Implements<BaseFilter, IFileSourceFilter> {
public:
    // With one reference for the caller.
    static ByteStreamSource* create();
    ByteStreamSource();
    ~ByteStreamSource() override;

    int GetPinCount() override { return 1; }
    BasePin* GetPin(int index) override;
    IPin* output();

    // The stream from memory, typed Stream/subtype.
    void setBuffer(std::vector<BYTE> bytes, const GUID& subtype = kel::base::GUID_NULL);
    HRESULT Load(const char16_t* fileName, const MediaType* type) override;
    HRESULT GetCurFile(char16_t** fileName, MediaType* type) override;

    // Reads [position, position + length) clipped to the end; the count read.
    HRESULT read(LONGLONG position, LONG length, BYTE* buffer, LONG* got);
    LONGLONG size() const;

private:
    class Output;
    std::unique_ptr<Output> m_output;
    mutable std::mutex m_dataLock;
    std::vector<BYTE> m_bytes;
    kel::base::FileDescriptor m_file;
    LONGLONG m_fileSize = 0;
    std::u16string m_name;
    MediaType m_type{MEDIATYPE_Stream, kel::base::GUID_NULL};
};

}  // namespace kel::graph::testkit
