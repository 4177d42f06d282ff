#pragma once
// A transform that copies each sample unchanged. It can switch its output to another
// type from a given sample on: that sample carries the new type downstream.

#include <optional>

#include "graph/TransformFilter.h"

namespace kel::graph::testkit {

inline constexpr CLSID CLSID_PassThrough = kel::base::makeGuid("{273C16BC-512D-45C8-8894-863A1755D5F6}");

class PassThrough : public TransformFilter {
public:
    // With one reference for the caller.
    static PassThrough* create();
    PassThrough();

    // From the index-th received sample on (counting from 0 at each start of streaming),
    // the output type is type.
    void changeOutputTypeAt(std::int64_t index, const MediaType& type);
    std::int64_t received() const { return m_received; }

    HRESULT CheckInputType(const MediaType& type) override;
    HRESULT CheckTransform(const MediaType& input, const MediaType& output) override;
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;
    HRESULT GetMediaType(int position, MediaType* type) override;
    HRESULT Transform(IMediaSample* input, IMediaSample* output) override;
    HRESULT StartStreaming() override;

private:
    std::int64_t m_changeAt = -1;
    std::optional<MediaType> m_nextType;
    std::atomic<std::int64_t> m_received{0};
};

}  // namespace kel::graph::testkit
