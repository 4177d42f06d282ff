// The fake engine libraries: liborgelfake.so exports both entries, liborgelfake_nofree.so only
// getSynth and liborgelfake_noget.so only freeSynth.
#include "FakeEngine.h"

extern "C" {

#ifndef KEL_FAKE_NO_GETSYNTH
[[gnu::visibility("default")]] kel::synth::entry::SynthEngineObject* getSynth() {
    return new kel::forge::test::FakeEngine();
}
#endif

#ifndef KEL_FAKE_NO_FREESYNTH
[[gnu::visibility("default")]] void freeSynth(kel::synth::entry::SynthEngineObject* object) {
    delete object;
}
#endif
}
