#pragma once
// A graph manager holding a byte-stream source and the parser, connected: the parser
// has loaded the bytes (or refused them) and its pins are there to inspect and connect.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "CKELFileParser.h"
#include "CKELStreamPin.h"
#include "com/Bstr.h"
#include "com/ComPtr.h"
#include "graph/FilterGraph.h"
#include "graphtest/ByteStreamSource.h"
#include "kelfilters/KelFilterIds.h"

namespace keltest {

using kel::com::ComPtr;

// With KEL_KEEP_FIXTURES naming a folder, each file a test hands the parser is also written
// there, named by a hash of its bytes, so that tools can play the very files the tests use.
inline void keepFixture(const std::vector<std::uint8_t>& bytes) {
    const char* folder = std::getenv("KEL_KEEP_FIXTURES");
    if (folder == nullptr || *folder == '\0') return;
    std::uint64_t hash = 0xcbf29ce484222325ULL;  // FNV-1a
    for (const std::uint8_t byte : bytes) hash = (hash ^ byte) * 0x100000001b3ULL;
    char name[32];
    std::snprintf(name, sizeof name, "%016llx.jiv", static_cast<unsigned long long>(hash));
    std::ofstream out(std::filesystem::path(folder) / name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

struct ParserHarness {
    ComPtr<kel::graph::FilterGraph> graph;
    ComPtr<kel::graph::testkit::ByteStreamSource> source;
    ComPtr<kel::filters::CKELFileParser> parser;
    kel::base::HRESULT loaded = kel::base::E_FAIL;

    // The callback and the enabled media are set before the file connects.
    explicit ParserHarness(const std::vector<std::uint8_t>& bytes,
                           kel::filters::IKELCallback* callback = nullptr,
                           const char16_t* enabledMedia = nullptr) {
        keepFixture(bytes);
        auto* g = new kel::graph::FilterGraph();
        g->AddRef();
        graph = ComPtr<kel::graph::FilterGraph>::adopt(g);
        source = ComPtr<kel::graph::testkit::ByteStreamSource>::adopt(
            kel::graph::testkit::ByteStreamSource::create());
        source->setBuffer(bytes, kel::filters::MEDIASUBTYPE_KelFile);
        auto* p = new kel::filters::CKELFileParser();
        p->AddRef();
        parser = ComPtr<kel::filters::CKELFileParser>::adopt(p);
        if (callback != nullptr) parser->SetKELCallback(callback);
        if (enabledMedia != nullptr) {
            kel::com::VARIANT text;
            kel::com::VariantInit(&text);
            text.vt = kel::com::VT_BSTR;
            text.bstrVal = kel::com::SysAllocString(enabledMedia);
            parser->setEnabledMedia(text);
            kel::com::VariantClear(&text);
        }
        graph->AddFilter(source.get(), u"Source");
        graph->AddFilter(parser.get(), u"Parser");
        loaded = graph->ConnectDirect(source->output(), parser->GetPin(0), nullptr);
    }
    ~ParserHarness() {
        graph->Stop();
        // The graph breaks the connections as it lets its filters go.
        graph->RemoveFilter(parser.get());
        graph->RemoveFilter(source.get());
    }

    // Output pins in creation order.
    std::vector<kel::filters::CKELStreamPin*> pins() const {
        std::vector<kel::filters::CKELStreamPin*> out;
        for (int i = 1; i < parser->GetPinCount(); ++i)
            out.push_back(static_cast<kel::filters::CKELStreamPin*>(parser->GetPin(i)));
        return out;
    }
    std::vector<int> kinds() const {
        std::vector<int> out;
        for (auto* pin : pins()) out.push_back(pin->kind());
        return out;
    }
    kel::filters::CKELStreamPin* pin(int kind) const {
        for (auto* p : pins())
            if (p->kind() == kind) return p;
        return nullptr;
    }
};

}  // namespace keltest
