/*
 * Builds a two-filter graph, source into parser, and gives tests a typed view of the parser's pins
 * and file. The constructor configures both filters, adds them to the graph and connects them
 * last, keeping the result in loaded. The accessors then reach the concrete parser through
 * m_parser, and the destructor stops the graph before taking it apart.
 */
#include "kelfilters/testkit/ParserHarness.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "CKELFileParser.h"
#include "CKELStreamPin.h"
#include "com/Bstr.h"
#include "kelfilters/KelFilterIds.h"

namespace kel::filters::testkit {

namespace {

// The cast is unchecked; it holds because the constructor stores nothing but a CKELFileParser in
// m_parser.
CKELFileParser* parserOf(kel::graph::BaseFilter* filter) {
    return static_cast<CKELFileParser*>(filter);
}

}  // namespace

void keepFixture(const std::vector<std::uint8_t>& bytes) {
    const char* folder = std::getenv("KEL_KEEP_FIXTURES");
    if (folder == nullptr || *folder == '\0') return;
    // Equal bytes give an equal name, so a repeated fixture overwrites its own file instead of
    // adding another.
    std::uint64_t hash = 0xcbf29ce484222325ULL;  // FNV-1a
    for (const std::uint8_t byte : bytes) hash = (hash ^ byte) * 0x100000001b3ULL;
    char name[32];
    std::snprintf(name, sizeof name, "%016llx.jiv", static_cast<unsigned long long>(hash));
    std::ofstream out(std::filesystem::path(folder) / name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

ParserHarness::ParserHarness(const std::vector<std::uint8_t>& bytes, IKELCallback* callback,
                             const char16_t* enabledMedia) {
    keepFixture(bytes);
    auto* g = new kel::graph::FilterGraph();
    // AddRef supplies the reference that adopt takes over; the parser below follows the same
    // pattern.
    g->AddRef();
    graph = kel::com::ComPtr<kel::graph::FilterGraph>::adopt(g);
    source = kel::com::ComPtr<kel::graph::testkit::ByteStreamSource>::adopt(
        kel::graph::testkit::ByteStreamSource::create());
    source->setBuffer(bytes, MEDIASUBTYPE_KelFile);
    auto* p = new CKELFileParser();
    p->AddRef();
    m_parser = kel::com::ComPtr<kel::graph::BaseFilter>::adopt(p);
    if (callback != nullptr) p->SetKELCallback(callback);
    if (enabledMedia != nullptr) {
        kel::com::VARIANT text;
        kel::com::VariantInit(&text);
        text.vt = kel::com::VT_BSTR;
        text.bstrVal = kel::com::SysAllocString(enabledMedia);
        p->setEnabledMedia(text);
        // Frees the string allocated above, so it is valid only up to this point.
        kel::com::VariantClear(&text);
    }
    graph->AddFilter(source.get(), u"Source");
    graph->AddFilter(p, u"Parser");
    // A refused file is not reported here: the test has to check loaded before it relies on pins
    // or file().
    loaded = graph->ConnectDirect(source->output(), p->GetPin(0), nullptr);
}

ParserHarness::~ParserHarness() {
    graph->Stop();
    // The graph breaks the connections as it lets its filters go.
    graph->RemoveFilter(m_parser.get());
    graph->RemoveFilter(source.get());
}

kel::graph::IMediaSeeking* ParserHarness::seeking() const {
    return parserOf(m_parser.get());
}

const kel::model::KelFile& ParserHarness::file() const {
    return parserOf(m_parser.get())->file();
}

kel::graph::IPin* ParserHarness::pin(int kind) const {
    CKELFileParser* parser = parserOf(m_parser.get());
    // Pin 0 is the input that the constructor connected, so the outputs start at 1.
    for (int i = 1; i < parser->GetPinCount(); ++i) {
        auto* output = static_cast<CKELStreamPin*>(parser->GetPin(i));
        if (output->kind() == kind) return output;
    }
    return nullptr;
}

std::vector<int> ParserHarness::kinds() const {
    CKELFileParser* parser = parserOf(m_parser.get());
    std::vector<int> out;
    for (int i = 1; i < parser->GetPinCount(); ++i)
        out.push_back(static_cast<CKELStreamPin*>(parser->GetPin(i))->kind());
    return out;
}

kel::graph::IPin* ParserHarness::wavePin(int kind) const {
    // Every call runs CreateWavePins again. The pointer is handed out without an AddRef here.
    for (auto* output : parserOf(m_parser.get())->CreateWavePins())
        if (output->kind() == kind) return output;
    return nullptr;
}

}  // namespace kel::filters::testkit
