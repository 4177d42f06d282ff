#pragma once
// The parser tests' harness: the test kit's parser in a graph, with the parser's own classes
// at hand for the tests that look inside it.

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
#include "kelfilters/KelFilterIds.h"
#include "kelfilters/testkit/ParserHarness.h"

namespace keltest {

using kel::com::ComPtr;

struct ParserHarness : kel::filters::testkit::ParserHarness {
    // The callback and the enabled media are set before the file connects.
    explicit ParserHarness(const std::vector<std::uint8_t>& bytes,
                           kel::filters::IKELCallback* callback = nullptr,
                           const char16_t* enabledMedia = nullptr)
        : kel::filters::testkit::ParserHarness(bytes, callback, enabledMedia),
          parser(static_cast<kel::filters::CKELFileParser*>(filter())) {}

    // Output pins in creation order.
    std::vector<kel::filters::CKELStreamPin*> pins() const {
        std::vector<kel::filters::CKELStreamPin*> out;
        for (int i = 1; i < parser->GetPinCount(); ++i)
            out.push_back(static_cast<kel::filters::CKELStreamPin*>(parser->GetPin(i)));
        return out;
    }
    kel::filters::CKELStreamPin* pin(int kind) const {
        return static_cast<kel::filters::CKELStreamPin*>(kel::filters::testkit::ParserHarness::pin(kind));
    }

    ComPtr<kel::filters::CKELFileParser> parser;
};

}  // namespace keltest
