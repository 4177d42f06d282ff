#pragma once
// Answered by the Kel file parser filter (in process only): a caller that has read and
// parsed the file already hands the parser its model, so that the file is not parsed a
// second time when the parser's input connects.

#include <cstdint>
#include <memory>
#include <span>

#include "com/Types.h"
#include "com/Unknown.h"
#include "kelmodel/KelFile.h"

namespace kel::filters {

struct IKELParsedContent : kel::com::IUnknown {
    static constexpr kel::com::IID kIid = kel::base::makeGuid("{24667B5F-B371-4AB3-99BC-F61929C288E0}");
    using Base = kel::com::IUnknown;
    // Takes file, the model KelFile::parse made of bytes; timesSet says that
    // KelFile::computeEventTimes has set its event times since, and nothing else changed it (the
    // load then does not work them out again). The parser's next load uses it in place of a
    // parse when the bytes it loads equal these, and parses them itself otherwise; either way
    // the load drops it. E_POINTER for a null file.
    virtual kel::com::HRESULT setParsedContent(std::unique_ptr<kel::model::KelFile> file,
                                               std::span<const std::uint8_t> bytes, bool timesSet) = 0;
};

}  // namespace kel::filters
