#pragma once
// File Source (Async): one output pin ("Output") answering IAsyncReader with positional
// reads of the loaded file. Load without a type types the output as a byte stream of
// the subtype the type finder gives (the graph's check-byte matcher), else GUID_NULL.

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "base/FileDescriptor.h"
#include "graph/AsyncReader.h"
#include "graph/BaseFilter.h"

namespace kel::graph::filters {

class FileSource : public kel::com::Implements<BaseFilter, IFileSourceFilter> {
public:
    // Reads up to n bytes at a position of the file into a buffer; the count read.
    using ReadAt = std::function<LONG(LONGLONG position, LONG n, BYTE* buffer)>;
    // Gives the stream's subtype from its first bytes (false: not known).
    using TypeFinder = std::function<bool(const ReadAt& read, LONGLONG size, GUID* subtype)>;
    // The finder untyped loads use (the graph installs its check-byte matcher).
    static void setTypeFinder(TypeFinder finder);

    // With one reference for the caller.
    static FileSource* create();
    FileSource();
    ~FileSource() override;

    int GetPinCount() override { return 1; }
    BasePin* GetPin(int index) override;
    IPin* output();

    HRESULT Load(const char16_t* fileName, const MediaType* type) override;
    HRESULT GetCurFile(char16_t** fileName, MediaType* type) override;

    // [position, position + length) clipped to the end of the file; got: the count read.
    HRESULT read(LONGLONG position, LONG length, BYTE* buffer, LONG* got);
    LONGLONG size() const;
    MediaType type() const;

private:
    class Output;
    std::unique_ptr<Output> m_output;
    mutable std::mutex m_dataLock;
    kel::base::FileDescriptor m_file;
    LONGLONG m_size = 0;
    std::u16string m_name;
    MediaType m_type;
};

}  // namespace kel::graph::filters
