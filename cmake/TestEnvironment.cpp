// Linked into every test program: it runs as ctest runs it, without a sound device or a
// display, also when started by hand or by a preset that sets no environment. What the
// caller exported is kept. The run's scratch folder is made here, under the temporary
// folder the program was started with, before any test points TMPDIR elsewhere.

#include <stdlib.h>

#include "testsupport/ScratchDir.h"

namespace {

const bool g_testEnvironment = [] {
    ::setenv("SDL_AUDIODRIVER", "dummy", 0);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    kel::testsupport::runFolder();
    return true;
}();

}  // namespace
