// The time-stretch filter's cost, for compare-stretch.sh: 16-bit PCM read from a WAV file and
// played faster or slower at the same pitch, written to a WAV file by one writer for both runs.
//
//   dwafilters_bench_stretch graph IN.wav OUT.wav SPEED
//       file source, WAVE parser and the time-stretch filter, made by their servers, run
//       without a clock into a sample grabber and a null renderer; the grabber's callback
//       writes the samples as the direct run does
//   dwafilters_bench_stretch direct IN.wav OUT.wav SPEED
//       SoundTouch run directly over the whole input with the filter's settings: an
//       independent run of the library, kept apart from the filter on purpose, against which
//       the filter's own cost shows

#include <SoundTouch.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/TextConversion.h"
#include "com/Activation.h"
#include "com/ComObject.h"
#include "com/ComPtr.h"
#include "dwafilters/DwaFilterIds.h"
#include "dwafilters/DwaInterfaces.h"
#include "graph/AsyncReader.h"
#include "graph/GraphHelpers.h"
#include "graph/Guids.h"
#include "graph/filters/FilterInterfaces.h"
#include "graph/filters/Ids.h"
#include "testsupport/WaveFile.h"

namespace {

using namespace kel::base;
using namespace kel::graph;
using kel::com::ComPtr;

namespace fs = std::filesystem;

int fail(const char* what, HRESULT hr) {
    std::fprintf(stderr, "dwafilters_bench_stretch: %s failed: 0x%08X\n", what, static_cast<unsigned>(hr));
    return 1;
}

using File = std::unique_ptr<FILE, int (*)(FILE*)>;

// The output WAV file: the header with the format, the samples as they come, and the header
// again with the data size at the end.
class WaveWriter {
public:
    WaveWriter(const fs::path& path, const kel::testsupport::WaveFormat& format)
        : m_file(std::fopen(path.c_str(), "wb"), &std::fclose), m_format(format) {
        const std::vector<std::uint8_t> header = kel::testsupport::waveHeader(m_format, 0);
        m_failed = !m_file || std::fwrite(header.data(), 1, header.size(), m_file.get()) != header.size();
    }
    void write(const void* bytes, std::size_t n) {
        if (m_failed) return;
        m_failed = std::fwrite(bytes, 1, n, m_file.get()) != n;
        m_written += n;
    }
    // False when a write failed.
    bool finish() {
        if (m_failed || std::fseek(m_file.get(), 0, SEEK_SET) != 0) return false;
        const std::vector<std::uint8_t> header = kel::testsupport::waveHeader(m_format, m_written);
        return std::fwrite(header.data(), 1, header.size(), m_file.get()) == header.size() &&
               std::fflush(m_file.get()) == 0;
    }

private:
    File m_file;
    kel::testsupport::WaveFormat m_format;
    std::uint64_t m_written = 0;
    bool m_failed = false;
};

// The input's format, and the file positioned at its samples.
std::optional<kel::testsupport::WaveFormat> openWave(const fs::path& in, File& file) {
    file.reset(std::fopen(in.c_str(), "rb"));
    std::vector<std::uint8_t> head(65536);
    head.resize(file ? std::fread(head.data(), 1, head.size(), file.get()) : 0);
    const auto wave = kel::testsupport::parseWave(head, kel::testsupport::WaveChunks::Lenient);
    if (!wave || wave->format.formatTag != kel::testsupport::kWaveFormatPcm ||
        wave->format.bitsPerSample != 16 || wave->format.channels < 1 || wave->format.channels > 2 ||
        std::fseek(file.get(), static_cast<long>(wave->data.data() - head.data()), SEEK_SET) != 0) {
        std::fprintf(stderr, "dwafilters_bench_stretch: %s is no 16-bit PCM WAV of 1 or 2 channels\n",
                     in.c_str());
        return std::nullopt;
    }
    return wave->format;
}

// Hands each sample that passes the grabber to the writer, on the streaming thread.
class GrabbedWriter : public kel::com::ComObject<filters::ISampleGrabberCB> {
public:
    explicit GrabbedWriter(WaveWriter& writer) : m_writer(writer) {}
    HRESULT SampleCB(double, IMediaSample*) override { return S_OK; }
    HRESULT BufferCB(double, BYTE* buffer, LONG length) override {
        if (buffer != nullptr && length > 0) m_writer.write(buffer, static_cast<std::size_t>(length));
        return S_OK;
    }

private:
    WaveWriter& m_writer;
};

int graph(const fs::path& in, const fs::path& out, double speed) {
    File input(nullptr, &std::fclose);
    const auto format = openWave(in, input);
    if (!format) return 1;
    input.reset();
    WaveWriter writer(out, *format);

    ComPtr<IGraphBuilder> builder;
    ComPtr<IMediaControl> control;
    ComPtr<IMediaEventEx> events;
    if (HRESULT hr = CreateFilterGraph(builder.put(), nullptr, control.put(), events.put()); FAILED(hr))
        return fail("creating the graph", hr);
    ComPtr<IBaseFilter> source, parser, stretch, grabber, renderer;
    const struct {
        const CLSID& clsid;
        ComPtr<IBaseFilter>& filter;
    } chain[] = {
        {filters::CLSID_AsyncFileSource, source},      {filters::CLSID_WaveParser, parser},
        {kel::dwafilters::CLSID_TimeStretch, stretch}, {filters::CLSID_SampleGrabber, grabber},
        {filters::CLSID_NullRenderer, renderer},
    };
    for (const auto& f : chain)
        if (HRESULT hr = AddFilterByCLSID(builder.get(), f.clsid, nullptr, f.filter.put()); FAILED(hr))
            return fail("adding a filter", hr);

    auto* made = new GrabbedWriter(writer);
    made->AddRef();
    auto callback = ComPtr<GrabbedWriter>::adopt(made);
    ComPtr<IFileSourceFilter> file;
    ComPtr<kel::dwafilters::ITimeStretch> stretching;
    ComPtr<filters::ISampleGrabber> grabbing;
    const MediaType wave(MEDIATYPE_Stream, MEDIASUBTYPE_WAVE);
    HRESULT hr = source.queryInterface(file);
    if (SUCCEEDED(hr)) hr = file->Load(fs::absolute(in).u16string().c_str(), &wave);
    if (SUCCEEDED(hr)) hr = stretch.queryInterface(stretching);
    if (SUCCEEDED(hr)) hr = stretching->put_Speed(speed);
    if (SUCCEEDED(hr)) hr = grabber.queryInterface(grabbing);
    if (SUCCEEDED(hr)) hr = grabbing->SetCallback(callback.get(), 1);
    if (FAILED(hr)) return fail("setting up the filters", hr);
    for (std::size_t i = 0; i + 1 < std::size(chain); ++i)
        if (hr = ConnectFilters(builder.get(), chain[i].filter.get(), chain[i + 1].filter.get()); FAILED(hr))
            return fail("connecting the filters", hr);

    ComPtr<IMediaFilter> timing;
    if (SUCCEEDED(builder.queryInterface(timing))) timing->SetSyncSource(nullptr);
    if (hr = control->Run(); FAILED(hr)) return fail("running", hr);
    LONG code = 0;
    LONG_PTR p1 = 0, p2 = 0;
    while (SUCCEEDED(hr = events->GetEvent(&code, &p1, &p2, -1))) {
        events->FreeEventParams(code, p1, p2);
        if (code == EC_COMPLETE || code == EC_ERRORABORT || code == EC_USERABORT) break;
    }
    control->Stop();
    grabbing->SetCallback(nullptr, 1);
    for (const auto& f : chain) builder->RemoveFilter(f.filter.get());
    if (FAILED(hr)) return fail("waiting for the end", hr);
    if (code != EC_COMPLETE)
        return fail("the run", code == EC_ERRORABORT ? static_cast<HRESULT>(p1) : E_ABORT);
    if (!writer.finish()) {
        std::fprintf(stderr, "dwafilters_bench_stretch: cannot write %s\n", out.c_str());
        return 1;
    }
    return 0;
}

// Streams the input through the stretcher a block at a time and the output to the file as it
// comes, reusing its buffers, as the filter does.
int direct(const fs::path& in, const fs::path& out, double speed) {
    File input(nullptr, &std::fclose);
    const auto format = openWave(in, input);
    if (!format) return 1;
    const unsigned channels = format->channels;
    soundtouch::SoundTouch st;
    st.setSampleRate(format->sampleRate);
    st.setChannels(channels);
    st.setTempoChange((speed - 1.0) * 100.0);
    st.setPitchSemiTones(0);
    st.setRateChange(0);
    st.setSetting(SETTING_SEQUENCE_MS, 30);
    st.setSetting(SETTING_SEEKWINDOW_MS, 5);
    st.setSetting(SETTING_OVERLAP_MS, 5);
    st.setSetting(SETTING_USE_QUICKSEEK, 0);
    st.setSetting(SETTING_USE_AA_FILTER, 1);

    WaveWriter writer(out, *format);
    constexpr unsigned kFrames = 4096;
    const std::size_t frameBytes = 2u * channels;
    std::vector<std::int16_t> samples(std::size_t{kFrames} * channels);
    std::vector<float> buffer(std::size_t{kFrames} * channels);
    const auto take = [&] {
        while (const unsigned got = st.receiveSamples(buffer.data(), kFrames)) {
            const std::size_t n = std::size_t{got} * channels;
            for (std::size_t i = 0; i < n; ++i)
                samples[i] = static_cast<std::int16_t>(
                    std::clamp<long>(std::lrint(static_cast<double>(buffer[i]) * 32768.0), -32768, 32767));
            writer.write(samples.data(), n * 2);
        }
    };
    for (;;) {
        const std::size_t got = std::fread(samples.data(), frameBytes, kFrames, input.get());
        if (got == 0) break;
        for (std::size_t i = 0; i < got * channels; ++i) buffer[i] = samples[i] * (1.0f / 32768.0f);
        st.putSamples(buffer.data(), static_cast<unsigned>(got));
        take();
    }
    st.flush();
    take();
    if (!writer.finish()) {
        std::fprintf(stderr, "dwafilters_bench_stretch: cannot write %s\n", out.c_str());
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    char* end = nullptr;
    const double speed = args.size() == 4 ? std::strtod(args[3].c_str(), &end) : 0.0;
    if (args.size() != 4 || (args[0] != "graph" && args[0] != "direct") || end == args[3].c_str() ||
        !(speed > 0.0)) {
        std::fprintf(stderr, "usage: dwafilters_bench_stretch graph|direct IN.wav OUT.wav SPEED\n");
        return 2;
    }
    return args[0] == "graph" ? graph(args[1], args[2], speed) : direct(args[1], args[2], speed);
}
