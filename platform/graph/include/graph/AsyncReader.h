#pragma once
// Random access to a byte stream through an output pin, and the loading of a source file.

#include "graph/Interfaces.h"

namespace kel::graph {

// A request's sample gives the byte range as times: start = position x kUnits,
// stop = (position + length) x kUnits.
struct IAsyncReader : IUnknown {
    static constexpr IID kIid = kel::base::makeGuid("{48580583-BBDF-41B2-BF7D-CD28BC5E1C16}");
    using Base = IUnknown;
    virtual HRESULT RequestAllocator(IMemAllocator* preferred, ALLOCATOR_PROPERTIES* properties,
                                     IMemAllocator** actual) = 0;
    virtual HRESULT Request(IMediaSample* sample, DWORD_PTR user) = 0;
    // VFW_E_TIMEOUT when nothing completed in time; VFW_E_WRONG_STATE while flushing.
    virtual HRESULT WaitForNext(DWORD timeoutMs, IMediaSample** sample, DWORD_PTR* user) = 0;
    virtual HRESULT SyncReadAligned(IMediaSample* sample) = 0;
    // S_FALSE when fewer than length bytes were left.
    virtual HRESULT SyncRead(LONGLONG position, LONG length, BYTE* buffer) = 0;
    virtual HRESULT Length(LONGLONG* total, LONGLONG* available) = 0;
    virtual HRESULT BeginFlush() = 0;
    virtual HRESULT EndFlush() = 0;
};

struct IFileSourceFilter : IUnknown {
    static constexpr IID kIid = kel::base::makeGuid("{777CBEB6-542C-4704-B4CC-B21FB2E0117E}");
    using Base = IUnknown;
    virtual HRESULT Load(const char16_t* fileName, const MediaType* type) = 0;
    // The name in task memory (CoTaskMemFree) and, when type is not null, the output type.
    virtual HRESULT GetCurFile(char16_t** fileName, MediaType* type) = 0;
};

}  // namespace kel::graph
