/*
 * Wraps a filter graph's control and event interfaces in blocking calls that reduce its many
 * result and event codes to a settled state, a plain success or failure, or a line of text.
 */
#include "GraphWork.h"

#include <cstdio>

namespace kel::tone {

using namespace kel::base;
using namespace kel::graph;

HRESULT settledState(IMediaControl* control, FILTER_STATE* state) {
    if (control == nullptr || state == nullptr) return E_FAIL;
    for (;;) {
        OAFilterState value = State_Stopped;
        // A graph still changing state answers with another success code, so the loop asks again,
        // with no overall limit.
        const HRESULT hr = control->GetState(50, &value);
        if (FAILED(hr)) return E_FAIL;
        // A graph that cannot cue while paused is settled all the same.
        if (hr == S_OK || hr == VFW_S_CANT_CUE) {
            *state = static_cast<FILTER_STATE>(value);
            return S_OK;
        }
    }
}

HRESULT runGraphToEnd(IMediaControl* control, IMediaEvent* events) {
    if (control == nullptr || events == nullptr) return E_FAIL;
    if (FAILED(control->Run())) return E_FAIL;
    LONG code = 0;
    LONG_PTR param1 = 0;
    LONG_PTR param2 = 0;
    for (;;) {
        if (FAILED(events->GetEvent(&code, &param1, &param2, -1))) return E_FAIL;
        // Parameters are freed for skipped events too; only the code is used afterwards.
        events->FreeEventParams(code, param1, param2);
        if (code == EC_COMPLETE) return S_OK;
        if (code == EC_ERRORABORT || code == EC_USERABORT) return E_FAIL;
    }
}

std::string describeEndEvent(LONG code, LONG_PTR param1) {
    switch (code) {
        case EC_ERRORABORT:
            // For this event param1 carries the HRESULT that stopped the graph.
            return "EC_ERRORABORT: " + describeHResult(static_cast<HRESULT>(param1));
        case EC_USERABORT:
            return "EC_USERABORT";
        case EC_COMPLETE:
            return "EC_COMPLETE";
        default: {
            char text[32];
            // Code 0x1f, for example, would give "event 0x1f".
            std::snprintf(text, sizeof text, "event 0x%lx", static_cast<unsigned long>(code));
            return text;
        }
    }
}

}  // namespace kel::tone
