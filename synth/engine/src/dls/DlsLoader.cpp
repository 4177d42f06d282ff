/*
 * Forwards loading and unloading of DLS images to the library the caller passes.
 */
#include "synthengine/dls/DlsLoader.h"

namespace kel::synth::engine {

DlsLoadResult loadDlsBank(std::span<const std::uint8_t> image, DlsLibrary& library) {
    return library.load(image);
}

void unloadDlsBanks(DlsLibrary& library) {
    library.unload();
}

}  // namespace kel::synth::engine
