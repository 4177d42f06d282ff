#pragma once
// What the decode and the player ask of a running graph: its settled state, a run to the
// end, and the text of an event that ended a run.

#include <string>

#include "graph/GraphControl.h"
#include "tone/ToneInterfaces.h"

namespace kel::tone {

// The graph's state once no filter is between states (50 ms queries); E_FAIL when a query
// fails.
HRESULT settledState(kel::graph::IMediaControl* control, kel::graph::FILTER_STATE* state);
// Runs the graph and waits without time-out for its end: S_OK at EC_COMPLETE, E_FAIL when
// the run fails or the graph aborts.
HRESULT runGraphToEnd(kel::graph::IMediaControl* control, kel::graph::IMediaEvent* events);
// "EC_ERRORABORT: <reason>" and the like.
std::string describeEndEvent(kel::com::LONG code, kel::graph::LONG_PTR param1);

}  // namespace kel::tone
