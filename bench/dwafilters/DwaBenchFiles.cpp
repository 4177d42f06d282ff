// The files the parser and kelgraph are timed on: `dwafilters_bench_files minutes OUT.dwa OUT.bin`
// writes that many minutes of 13K speech (a vowel-like signal under a slow envelope, encoded in
// variable-rate mode) as a Dwa file and as its public copy, which differs only in the form type.
// `dwafilters_bench_files connect FILE` connects the parser to FILE as a file source does and
// prints the packet count, as `ffprobe -count_packets` does for the public copy.

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "DwaParser.h"
#include "DwaParserPins.h"
#include "SpeechFile.h"
#include "com/ComPtr.h"
#include "dwaformat/CodecObject.h"
#include "dwaformat/DwaFile.h"
#include "dwaformat/FileRiffStream.h"
#include "graph/FilterGraph.h"
#include "graph/Guids.h"
#include "graph/testkit/ByteStreamSource.h"

namespace {

using namespace kel::base;
using namespace kel::graph;

int writeFiles(int minutes, const std::string& dwa, const std::string& pub) {
    const int frames = minutes * 60 * 50;
    std::vector<int16_t> pcm(static_cast<size_t>(frames) * 160);
    for (size_t i = 0; i < pcm.size(); ++i) {
        const double t = static_cast<double>(i) / 8000.0;
        double v = 0;
        for (int h = 1; h <= 12; ++h) v += std::sin(2 * M_PI * (120 + 20 * std::sin(t)) * h * t) / h;
        pcm[i] = static_cast<int16_t>(2500 * v * (0.5 + 0.5 * std::sin(2 * M_PI * 0.7 * t)));
    }
    auto* codec = kel::dwaformat::createCodec<kel::dwaformat::IFrameCodec>(kel::dwaformat::kCodecVocxVexlon);
    codec->setMode(kel::dwaformat::kModeVariable, 0);
    std::vector<uint8_t> packets(static_cast<size_t>(frames) * 35);
    size_t bytes = 0;
    const int encoded = codec->convert(packets.data(), packets.size(), pcm.data(), pcm.size() * 2,
                                       static_cast<int>(pcm.size()), true, &bytes);
    codec->release();
    for (const auto& [path, form] : {std::pair{dwa, std::string("DWAV")}, std::pair{pub, kPublicFormType}}) {
        auto stream = kel::dwaformat::FileRiffStream::open(path, true);
        kel::dwaformat::writeDwaHeader(*stream, kel::dwaformat::kCodecVocxVexlon, 2,
                                       kel::dwaformat::kModeVariable, form.c_str());
        stream->seek(kel::dwaformat::kDwaHeaderBytes);
        stream->write(packets.data(), static_cast<uint32_t>(bytes));
        kel::dwaformat::finishDwaFile(*stream, static_cast<uint32_t>(encoded), static_cast<uint32_t>(bytes));
    }
    std::printf("%d packets, %zu bytes\n", encoded, bytes);
    return 0;
}

int connect(const std::string& file) {
    auto* graph = new FilterGraph();
    graph->AddRef();
    auto* source = testkit::ByteStreamSource::create();
    const std::u16string name(file.begin(), file.end());
    const MediaType type(MEDIATYPE_Stream, kel::dwafilters::MEDIASUBTYPE_DwaFile);
    if (FAILED(source->Load(name.c_str(), &type))) {
        std::fprintf(stderr, "cannot open %s\n", file.c_str());
        return 1;
    }
    auto* parser = new kel::dwafilters::DwaParser();
    parser->AddRef();
    graph->AddFilter(source, u"Source");
    graph->AddFilter(parser, u"Parser");
    const HRESULT hr = graph->ConnectDirect(source->output(), parser->GetPin(0), nullptr);
    if (hr == S_OK)
        std::printf("%zu\n", parser->outputPin()->layout().packets.size());
    else
        std::fprintf(stderr, "the parser refused %s: 0x%08X\n", file.c_str(), static_cast<unsigned>(hr));
    graph->RemoveFilter(parser);
    graph->RemoveFilter(source);
    parser->Release();
    source->Release();
    graph->Release();
    return hr == S_OK ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "connect") return connect(argv[2]);
    if (argc == 4) return writeFiles(std::atoi(argv[1]), argv[2], argv[3]);
    std::fprintf(stderr, "usage: dwafilters_bench_files MINUTES OUT.dwa OUT.bin | connect FILE\n");
    return 2;
}
