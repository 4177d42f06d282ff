/*
 * A transform filter that gives media a new subtype and copies its bytes unchanged. It accepts one
 * input type, offers one output type built on the connected input's format, and then copies sample
 * by sample.
 */
#include "graph/testkit/TypeConverter.h"

#include <algorithm>
#include <cstring>

namespace kel::graph::testkit {

using namespace kel::base;

TypeConverter::TypeConverter(const CLSID& clsid, std::u16string name, const GUID& major, const GUID& from,
                             const GUID& to)
    : TransformFilter(clsid, std::move(name)), m_major(major), m_from(from), m_to(to) {}

HRESULT TypeConverter::CheckInputType(const MediaType& type) {
    return type.majortype == m_major && type.subtype == m_from ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT TypeConverter::CheckTransform(const MediaType&, const MediaType& output) {
    return output.majortype == m_major && output.subtype == m_to ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT TypeConverter::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
    // Larger wishes stand and smaller ones are raised: 1 buffer of 8192 bytes becomes 2 of 8192.
    request->cBuffers = std::max<LONG>(request->cBuffers, 2);
    request->cbBuffer = std::max<LONG>(request->cbBuffer, 4096);
    ALLOCATOR_PROPERTIES actual;
    return allocator->SetProperties(request, &actual);
}

// Only position 0 exists. The format block comes from the input's connection, so the input has to
// be connected before this is asked.
HRESULT TypeConverter::GetMediaType(int position, MediaType* type) {
    if (position < 0) return E_INVALIDARG;
    if (position > 0) return VFW_S_NO_MORE_ITEMS;
    *type =
        MediaType(m_major, m_to, input()->connectionType().formattype, input()->connectionType().format());
    return S_OK;
}

HRESULT TypeConverter::Transform(IMediaSample* in, IMediaSample* out) {
    BYTE* source = nullptr;
    BYTE* target = nullptr;
    in->GetPointer(&source);
    out->GetPointer(&target);
    // The smaller length wins, so the copy cannot run past the output buffer.
    const LONG length = std::min(in->GetActualDataLength(), out->GetSize());
    std::memcpy(target, source, static_cast<std::size_t>(length));
    out->SetActualDataLength(length);
    return S_OK;
}

}  // namespace kel::graph::testkit
