#include "Support.h"

#include <cmath>
#include <cstring>
#include <fstream>
#include <random>

#include "graph/testkit/Teardown.h"
#include "testsupport/Tools.h"
#include "testsupport/WaveFile.h"

namespace kel::graph::filters::test {

using namespace kel::base;

TempDir::TempDir() : ScratchDir("kelgraphf") {}

// The program name is resolved first, so an unknown tool gives false without being launched, just
// as a non-zero exit does.
bool run(std::vector<std::string> argv) {
    if (argv.empty()) return false;
    argv[0] = testsupport::findProgram(argv[0]);
    return !argv[0].empty() && testsupport::runTool(argv).exitCode == 0;
}

bool haveTool(const std::string& name) {
    return !testsupport::findProgram(name).empty();
}

std::vector<std::uint8_t> readBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void writeBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Samples take the host's byte order, and an odd last byte is dropped: 5 bytes give 2 samples.
std::vector<std::int16_t> toSamples(const std::vector<std::uint8_t>& bytes) {
    std::vector<std::int16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
}

namespace {
void put16(std::vector<std::uint8_t>& v, std::uint32_t x) {
    v.push_back(x & 0xFF);
    v.push_back((x >> 8) & 0xFF);
}
}  // namespace

WavData readWav(const std::filesystem::path& path) {
    const auto bytes = readBytes(path);
    WavData wav;
    const auto parsed = testsupport::parseWave(bytes, testsupport::WaveChunks::Lenient);
    // An unparsable file yields a default WavData, so callers see the failure only through its
    // fields.
    if (!parsed) return wav;
    wav.tag = parsed->format.formatTag;
    wav.channels = parsed->format.channels;
    wav.rate = parsed->format.sampleRate;
    wav.bits = parsed->format.bitsPerSample;
    wav.data.assign(parsed->data.begin(), parsed->data.end());
    return wav;
}

void writeTestWav(const std::filesystem::path& path, std::uint32_t rate, std::uint16_t channels,
                  double seconds, std::uint16_t bits) {
    const std::size_t frames = static_cast<std::size_t>(rate * seconds);
    std::vector<std::uint8_t> data;
    // The fixed seed makes repeated calls with the same arguments write the same noise.
    std::mt19937 random(7);
    std::uniform_real_distribution<double> noise(-0.05, 0.05);
    for (std::size_t i = 0; i < frames; ++i) {
        for (std::uint16_t c = 0; c < channels; ++c) {
            const double t = double(i) / rate;
            // The peaks add up to at most 0.75, about 24,575 after scaling, so the sum cannot
            // overflow 16 bits. Channel 0 carries 440 Hz and channel 1 660 Hz, which exposes
            // swapped channels.
            const double v = 0.5 * std::sin(2 * M_PI * (440.0 + 220.0 * c) * t) +
                             0.2 * std::sin(2 * M_PI * 97.0 * t) + noise(random);
            const int s = static_cast<int>(std::lround(v * 32767));
            if (bits == 16)
                put16(data, static_cast<std::uint16_t>(s));
            else
                data.push_back(static_cast<std::uint8_t>((s >> 8) + 128));
        }
    }
    testsupport::WaveFormat format;
    format.channels = channels;
    format.sampleRate = rate;
    format.blockAlign = static_cast<std::uint16_t>(channels * bits / 8);
    format.bitsPerSample = bits;
    std::vector<std::uint8_t> file = testsupport::waveHeader(format, data.size());
    file.insert(file.end(), data.begin(), data.end());
    writeBytes(path, file);
}

void Chain::add(IBaseFilter* filter) {
    filters.emplace_back(filter);
    filter->JoinFilterGraph(events.get(), nullptr);
}

HRESULT Chain::pause() {
    // Downstream filters go first, so each is ready before the one feeding it starts to deliver.
    for (auto it = filters.rbegin(); it != filters.rend(); ++it)
        if (HRESULT hr = (*it)->Pause(); FAILED(hr)) return hr;
    return S_OK;
}

HRESULT Chain::run(REFERENCE_TIME start) {
    for (auto it = filters.rbegin(); it != filters.rend(); ++it)
        if (HRESULT hr = (*it)->Run(start); FAILED(hr)) return hr;
    return S_OK;
}

HRESULT Chain::stop() {
    for (auto it = filters.rbegin(); it != filters.rend(); ++it)
        if (HRESULT hr = (*it)->Stop(); FAILED(hr)) return hr;
    return S_OK;
}

bool Chain::runToCompletion(int timeoutMs) {
    if (FAILED(run())) return false;
    // Filters are still running when this returns; stopping is left to the caller or the
    // destructor.
    const bool done = events->waitFor(EC_COMPLETE, 1, timeoutMs);
    return done && events->count(EC_ERRORABORT) == 0;
}

Chain::~Chain() {
    // Stopping comes before disconnecting, since pins of a running filter refuse to disconnect.
    // Leaving the graph comes last, so that no filter keeps a pointer to the event object.
    stop();
    for (auto& filter : filters) {
        testkit::disconnectAll({filter.get()});
        filter->JoinFilterGraph(nullptr, nullptr);
    }
}

int maxDifference(const std::vector<std::int16_t>& a, const std::vector<std::int16_t>& b, std::size_t skip) {
    int worst = 0;
    // Only the overlap after skip is compared, so 0 does not prove equal lengths, and it is also
    // the result when nothing overlaps.
    for (std::size_t i = skip; i < std::min(a.size(), b.size()); ++i)
        worst = std::max(worst, std::abs(a[i] - b[i]));
    return worst;
}

}  // namespace kel::graph::filters::test
