/*
 * Reports a failed stream to the graph: first as an event carrying the text and the processed
 * count if events are on, as a log line if they are off or the event fails, and then in either
 * case as an abort.
 */
#include "StreamError.h"

#include <exception>

#include "AnsiText.h"
#include "base/LogSink.h"
#include "com/Bstr.h"
#include "com/TaskMemory.h"
#include "dwafilters/DwaInterfaces.h"
#include "graph/Guids.h"

namespace kel::dwafilters {

using namespace kel::base;
using namespace kel::graph;

void reportStreamError(BaseFilter& filter, bool events, const std::string* text, uint32_t processed,
                       const char* who, HRESULT result) {
    bool reported = false;
    if (events) {
        auto* block = static_cast<DwaErrorEvent*>(kel::com::CoTaskMemAlloc(sizeof(DwaErrorEvent)));
        const std::u16string wide = widenAnsi(text != nullptr ? *text : "unknown exception");
        BSTR bstr = kel::com::SysAllocStringLen(wide.data(), static_cast<kel::com::UINT>(wide.size()));
        if (block != nullptr && bstr != nullptr) {
            block->text = bstr;
            block->processed = processed;
            // Once the event is accepted its receiver owns the block and the string; otherwise
            // they are freed here.
            reported = SUCCEEDED(filter.NotifyEvent(EC_USER, reinterpret_cast<LONG_PTR>(block), 0));
        }
        if (!reported) {
            kel::com::SysFreeString(bstr);
            kel::com::CoTaskMemFree(block);
        }
    }
    if (!reported) {
        // A failure to write the log must not keep the abort event below from being sent.
        try {
            logWarning(text != nullptr ? std::string("Error encountered by DWA ") + who + ": " + *text
                                       : std::string("Unknown exception encountered by DWA ") + who);
        } catch (const std::exception&) {
        }
    }
    // Upstream stops delivering; the graph learns that this stream will not complete.
    filter.NotifyEvent(EC_ERRORABORT, result, 0);
}

}  // namespace kel::dwafilters
