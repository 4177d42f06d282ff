#pragma once
// File writer: one input pin ("in") taking byte streams; each sample's bytes land in the
// file at the byte position its start time gives. The input pin answers IStream over the
// same file (Read, Write, Seek, SetSize) for a filter upstream that writes headers and
// trailers itself; it works in every state. Each run empties the file first.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "base/FileDescriptor.h"
#include "graph/BaseFilter.h"
#include "graph/filters/FilterInterfaces.h"

namespace kel::graph::filters {

class FileWriter : public kel::com::Implements<BaseFilter, IFileSinkFilter> {
public:
    // With one reference for the caller.
    static FileWriter* create();
    FileWriter();
    ~FileWriter() override;

    int GetPinCount() override { return 1; }
    BasePin* GetPin(int index) override;
    IPin* input();
    HRESULT Pause() override;

    HRESULT SetFileName(const char16_t* fileName, const MediaType* type) override;
    HRESULT GetCurFile(char16_t** fileName, MediaType* type) override;

private:
    class Input;
    friend class Input;
    HRESULT openLocked();
    HRESULT writeAt(std::uint64_t position, const BYTE* data, std::size_t bytes);

    std::unique_ptr<Input> m_input;
    std::mutex m_fileLock;  // guards the fields below
    std::u16string m_name;
    MediaType m_type;
    kel::base::FileDescriptor m_file;
    std::uint64_t m_position = 0;  // of the IStream
};

}  // namespace kel::graph::filters
