#pragma once
// A transform that copies samples from one subtype of a major type to another, for
// tests of intelligent connection.

#include "graph/TransformFilter.h"

namespace kel::graph::testkit {

class TypeConverter : public TransformFilter {
public:
    TypeConverter(const CLSID& clsid, std::u16string name, const GUID& major, const GUID& from,
                  const GUID& to);

    HRESULT CheckInputType(const MediaType& type) override;
    HRESULT CheckTransform(const MediaType& input, const MediaType& output) override;
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;
    HRESULT GetMediaType(int position, MediaType* type) override;
    HRESULT Transform(IMediaSample* input, IMediaSample* output) override;

private:
    GUID m_major;
    GUID m_from;
    GUID m_to;
};

}  // namespace kel::graph::testkit
