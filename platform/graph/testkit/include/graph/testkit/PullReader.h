#pragma once
// Pulls a byte stream from an IAsyncReader (input "Input") and pushes it in chunks on
// its output ("Output"), stamped at a fixed byte rate. The output pin answers
// IMediaSeeking in media time; a seek flushes downstream and pulls from the new byte.

#include <memory>

#include "graph/BaseFilter.h"
#include "graph/Guids.h"
#include "graph/PullPin.h"

namespace kel::graph::testkit {

inline constexpr CLSID CLSID_PullReader = kel::base::makeGuid("{279BC8A1-02A1-4286-A11F-9D39CD898177}");

struct PullConfig {
    LONG chunk = 4096;
    LONGLONG bytesPerSecond = 8000;
    PullPin::Mode mode = PullPin::Mode::Sync;
    MediaType outputType{MEDIATYPE_Stream, kel::base::GUID_NULL, FORMAT_None};
};

class PullReader : public BaseFilter {
public:
    // With one reference for the caller.
    static PullReader* create(const PullConfig& config = PullConfig());
    explicit PullReader(const PullConfig& config, const CLSID& clsid = CLSID_PullReader);
    ~PullReader() override;

    int GetPinCount() override { return 2; }
    BasePin* GetPin(int index) override;
    HRESULT Stop() override;
    HRESULT Pause() override;
    IPin* input();
    IPin* output();

private:
    class Input;
    class Output;
    class Puller;
    class Seeking;
    PullConfig m_config;
    std::unique_ptr<Input> m_input;
    std::unique_ptr<Output> m_output;
    std::unique_ptr<Puller> m_puller;
};

}  // namespace kel::graph::testkit
