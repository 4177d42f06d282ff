#pragma once
// How the speech filters report a failure on their streaming thread: an EC_USER event carrying a
// DwaErrorEvent when the filter's error events are on and the graph takes them, else a warning in
// the log sink; then EC_ERRORABORT with `result`.

#include <cstdint>
#include <string>

#include "graph/BaseFilter.h"

namespace kel::dwafilters {

// `text` null for a failure without a text; `who` names the filter in the warning ("codec").
void reportStreamError(kel::graph::BaseFilter& filter, bool events, const std::string* text,
                       uint32_t processed, const char* who, kel::graph::HRESULT result);

// Runs `body`, turning what it throws into a reported failure: E_OUTOFMEMORY, or E_FAIL.
template <class Body, class OnError>
kel::graph::HRESULT guardStream(Body&& body, OnError&& onError) {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        const std::string text = "out of memory";
        return onError(&text, kel::base::E_OUTOFMEMORY);
    } catch (const std::exception& e) {
        const std::string text = e.what();
        return onError(&text, kel::base::E_FAIL);
    } catch (...) {
        return onError(nullptr, kel::base::E_FAIL);
    }
}

}  // namespace kel::dwafilters
