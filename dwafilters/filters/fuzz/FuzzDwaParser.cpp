// Arbitrary bytes as a Dwa file in a graph: the parser's connection, every sample it delivers to
// the end (or to the abort of a failed read), and its optional chunks. A connection that fails
// must leave the reason, and delivered samples must hold what the file holds.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "../tests/DwaFixtures.h"
#include "DwaParser.h"
#include "com/Bstr.h"
#include "graph/Properties.h"

using namespace kel::graph;
using namespace kel::base;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    dwatest::Chain chain;
    auto source = dwatest::ComPtr<testkit::ByteStreamSource>::adopt(testkit::ByteStreamSource::create());
    source->setBuffer(std::vector<BYTE>(data, data + size), kel::dwafilters::MEDIASUBTYPE_DwaFile);
    auto* parser = new kel::dwafilters::DwaParser();
    parser->AddRef();
    chain.add(source.get());
    chain.add(parser);
    parser->Release();
    const HRESULT connected = chain.graph->ConnectDirect(source->output(), parser->GetPin(0), nullptr);
    kel::com::Bstr error;
    const HRESULT hasError = parser->get_Error(error.put());
    if (connected != S_OK && connected != VFW_E_TYPE_NOT_ACCEPTED && hasError != S_OK) __builtin_trap();

    kel::com::ComPtr<IAMMediaContent> content;
    kel::com::ComPtr<IBaseFilter>(parser).queryInterface(content);
    kel::com::Bstr title, text, config;
    content->get_Title(title.put());
    content->get_Description(text.put());
    content->get_MoreInfoText(config.put());

    if (connected == S_OK) {
        if (chain.graph->ConnectDirect(parser->GetPin(1), chain.sink->GetPin(0), nullptr) != S_OK)
            __builtin_trap();
        chain.run();
        LONG code = 0;
        if (chain.graph->WaitForCompletion(20000, &code) != S_OK) __builtin_trap();
        size_t delivered = 0;
        for (const auto& s : chain.sink->samples()) delivered += s.bytes.size();
        if (code == EC_COMPLETE && delivered > size) __builtin_trap();
    }
    return 0;
}
