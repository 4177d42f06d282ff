// Reads arbitrary bytes behind a file source as the parser does when its input connects: the
// packet table, then the optional chunks. Every packet must lie inside the file, and a failure
// must come with its text.

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "DwaStreamLayout.h"
#include "com/ComPtr.h"
#include "graph/testkit/ByteStreamSource.h"

using namespace kel::graph;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto* source = testkit::ByteStreamSource::create();
    source->setBuffer(std::vector<BYTE>(data, data + size), kel::dwaformat::kFileFormatDwa);
    {
        kel::com::ComPtr<IAsyncReader> reader;
        kel::com::ComPtr<IPin>(source->output()).queryInterface(reader);
        if (!reader) __builtin_trap();
        const kel::dwafilters::DwaStreamLayout layout = kel::dwafilters::readDwaStreamLayout(*reader.get());
        if (layout.result == kel::base::S_OK) {
            for (const kel::dwaformat::DwaPacket& p : layout.packets)
                if (p.length == 0 || uint64_t{p.position} + p.length > size) __builtin_trap();
            if (layout.frameDuration() <= 0) __builtin_trap();
            try {
                kel::dwafilters::readStreamLabel(*reader.get());
                kel::dwafilters::readStreamText(*reader.get());
                kel::dwafilters::readStreamConfig(*reader.get());
            } catch (const std::runtime_error&) {
            }
        } else if (layout.result != kel::graph::VFW_E_TYPE_NOT_ACCEPTED && layout.error.empty()) {
            __builtin_trap();
        }
    }
    source->Release();
    return 0;
}
