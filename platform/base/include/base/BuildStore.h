#pragma once
// Programs run from the build tree find the classes their servers registered there.

namespace kel::base {

// Unless KEL_REGISTRY is set, points it at the registry store next to the running
// program's folder (<build>/bin/.. /registry) when that store exists.
void useBuildStore();

}  // namespace kel::base
