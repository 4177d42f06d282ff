#pragma once
// What the filter tests share: a private folder, outside tools, WAV and raw PCM files, and
// a hand-built chain of filters driven downstream first, as a graph does it.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "com/ComPtr.h"
#include "graph/Interfaces.h"
#include "graph/testkit/RecordingEventSink.h"
#include "testsupport/ScratchDir.h"

namespace kel::graph::filters::test {

// A fresh folder for one test, removed at its end.
class TempDir : public testsupport::ScratchDir {
public:
    TempDir();
    std::filesystem::path operator/(const std::string& name) const { return path() / name; }
};

// Runs a tool found on PATH with its arguments; true when it exits with 0.
bool run(std::vector<std::string> argv);
// Whether a tool is on PATH.
bool haveTool(const std::string& name);

std::vector<std::uint8_t> readBytes(const std::filesystem::path& path);
void writeBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);
// Samples of a 16-bit PCM byte buffer (little-endian).
std::vector<std::int16_t> toSamples(const std::vector<std::uint8_t>& bytes);

struct WavData {
    std::uint16_t tag = 0, channels = 0, bits = 0;
    std::uint32_t rate = 0;
    std::vector<std::uint8_t> data;
};
// A simple RIFF WAVE reader for the tests' reference files.
WavData readWav(const std::filesystem::path& path);
// A 16-bit PCM WAV of a tone with some noise (channels interleaved).
void writeTestWav(const std::filesystem::path& path, std::uint32_t rate, std::uint16_t channels,
                  double seconds, std::uint16_t bits = 16);

// Filters upstream first; joins them to a recording graph, runs them downstream first and
// breaks the connections at the end.
struct Chain {
    kel::com::ComPtr<testkit::RecordingEventSink> events =
        kel::com::ComPtr<testkit::RecordingEventSink>::adopt(testkit::RecordingEventSink::create());
    std::vector<kel::com::ComPtr<IBaseFilter>> filters;

    void add(IBaseFilter* filter);
    HRESULT pause();
    HRESULT run(REFERENCE_TIME start = 0);
    HRESULT stop();
    // Runs and waits for EC_COMPLETE; false on a time-out or an error event.
    bool runToCompletion(int timeoutMs = 60000);
    ~Chain();
};

// Max absolute difference of two sample arrays over their common length.
int maxDifference(const std::vector<std::int16_t>& a, const std::vector<std::int16_t>& b,
                  std::size_t skip = 0);

}  // namespace kel::graph::filters::test
