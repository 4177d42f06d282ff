#pragma once
// A source of numbered samples of any type: count, size, duration per sample, time
// stamps and flags as configured; byte j of sample i holds (i + j) & 0xFF. Seekable in
// media time: a seek flushes downstream, sends a new segment and goes on from the
// sample that holds the new start, stamped relative to it.

#include <functional>
#include <memory>
#include <mutex>

#include "graph/BaseFilter.h"
#include "graph/Guids.h"
#include "graph/SourceSeeking.h"
#include "graph/SourceStream.h"

namespace kel::graph::testkit {

inline constexpr CLSID CLSID_PatternSource = kel::base::makeGuid("{E8A55732-A44F-4F5B-AFD0-5CCAA682E83A}");

struct PatternConfig {
    MediaType type{MEDIATYPE_Stream, kel::base::GUID_NULL, FORMAT_None};
    std::int64_t count = 10;
    LONG size = 1024;
    REFERENCE_TIME sampleDuration = 100'000;  // 10 ms
    LONG buffers = 2;
    bool stamps = true;
    bool syncPoints = true;
    bool fill = true;          // write the byte pattern (off: lengths and times only)
    bool seekingOnPin = true;  // IMediaSeeking on the output pin too, not only the filter
};

class PatternSource : public BaseFilter {
public:
    // With one reference for the caller.
    static PatternSource* create(const PatternConfig& config);

    explicit PatternSource(const PatternConfig& config);
    ~PatternSource() override;
    HRESULT NonDelegatingQueryInterface(const IID& iid, void** object) override;
    int GetPinCount() override { return 1; }
    BasePin* GetPin(int index) override;

    IPin* output();
    // The type offered at position 0 from now on (the type version changes).
    void setOfferedType(const MediaType& type);
    // Runs hook on the streaming thread before sample index is filled.
    void setSampleHook(std::int64_t index, std::function<void()> hook);

private:
    class Stream;
    class Seeking;
    friend class Stream;
    friend class Seeking;

    PatternConfig m_config;
    std::unique_ptr<Stream> m_stream;
    std::unique_ptr<Seeking> m_seeking;
};

}  // namespace kel::graph::testkit
