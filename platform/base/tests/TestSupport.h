#pragma once
// Scratch folders and environment overrides for the platform tests.

#include "testsupport/ScopedEnv.h"
#include "testsupport/ScratchDir.h"

namespace kel::base::testing {

using kel::testsupport::ScopedEnv;
using kel::testsupport::ScratchDir;

}  // namespace kel::base::testing
