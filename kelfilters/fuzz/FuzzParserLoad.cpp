// Runs the parser's load path over arbitrary bytes without a graph: parse, ADPCM
// re-blocking, media scan, screen size and every pin's format block.

#include <cstddef>
#include <cstdint>
#include <span>

#include "CKELFileParser.h"
#include "com/Bstr.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto* parser = new kel::filters::CKELFileParser();
    parser->AddRef();
    if (parser->LoadBytes(std::span<const std::uint8_t>(data, size)) == kel::base::S_OK) {
        parser->CreateVisualPins();
        parser->CreateWavePins();
        kel::com::LONG width = 0, height = 0;
        parser->getScreenDimensions(&width, &height);
        kel::com::BSTR text = nullptr;
        if (parser->getContentTitle(&text) == kel::base::S_OK) kel::com::SysFreeString(text);
    }
    parser->Release();
    return 0;
}
