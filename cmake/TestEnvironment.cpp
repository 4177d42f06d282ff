// Linked into every test program: it runs as ctest runs it, without a sound device or a
// display, also when started by hand or by a preset that sets no environment. What the
// caller exported for those is kept. The run's scratch folder is made here, under the
// temporary folder the program was started with, before any test points TMPDIR elsewhere.
//
// The program's temporary and per-user runtime folders, and its home, are then its own, inside
// the run folder: what a test, a library (the peer bus, a sound server's client) or a program it
// starts leaves there goes with the run folder at the end (a file dialog's history, the desktop
// entry and MIME database a player registers), never into the person's home. That covers the
// copies of this program a death test starts, which end without removing a run folder of their
// own: theirs are made inside this one.

#include <stdlib.h>
#include <sys/stat.h>

#include <string>

#include "testsupport/ScratchDir.h"

namespace {

const bool g_testEnvironment = [] {
    ::setenv("SDL_AUDIODRIVER", "dummy", 0);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    const std::string run = kel::testsupport::runFolder().string();
    // As scripts/test makes them: others may pass through the temporary folder (a tool run as
    // another user), the runtime folder is private.
    const std::string tmp = run + "/tmp";
    const std::string runtime = run + "/run";
    if (::mkdir(tmp.c_str(), 0700) == 0 && ::chmod(tmp.c_str(), 0711) == 0)
        ::setenv("TMPDIR", tmp.c_str(), 1);
    if (::mkdir(runtime.c_str(), 0700) == 0) ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    // The settings, data and cache folders follow HOME, also for the tests that give a program
    // a home of its own.
    const std::string home = run + "/home";
    if (::mkdir(home.c_str(), 0700) == 0) {
        ::setenv("HOME", home.c_str(), 1);
        for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
            ::unsetenv(name);
    }
    return true;
}();

}  // namespace
