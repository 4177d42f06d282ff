/*
 * Loads SDL 2 at run time and fills one table of function pointers, which callers share for the
 * life of the process.
 */
#include "SdlLibrary.h"

#include <filesystem>
#include <type_traits>

#include "base/DynamicLibrary.h"

namespace kel::graph::filters {

const SdlLibrary* sdlLibrary() {
    // The static's initializer runs once even when threads race to it. Its result is kept either
    // way: after a failure, later calls return null without trying again.
    static const SdlLibrary* const loaded = []() -> const SdlLibrary* {
        // SDL 2's one shared-object name, in the folder the build found it in.
        static const kel::base::DynamicLibrary* const library =
            kel::base::DynamicLibrary::load(std::filesystem::path(KEL_SDL2_LIBDIR) / "libSDL2-2.0.so.0")
                .release();
        if (library == nullptr) return nullptr;
        static SdlLibrary calls{};
        bool complete = true;
        // The field's own type gives the function type to look up, so each pointer matches its SDL
        // declaration. One missing name makes complete false for good, though the remaining
        // lookups still run.
        auto find = [&](auto& call, const char* name) {
            call = library->entry<std::remove_pointer_t<std::remove_reference_t<decltype(call)>>>(name);
            complete = complete && call != nullptr;
        };
        find(calls.setHint, "SDL_SetHint");
        find(calls.initSubSystem, "SDL_InitSubSystem");
        find(calls.quitSubSystem, "SDL_QuitSubSystem");
        find(calls.getDefaultAudioInfo, "SDL_GetDefaultAudioInfo");
        find(calls.openAudioDevice, "SDL_OpenAudioDevice");
        find(calls.closeAudioDevice, "SDL_CloseAudioDevice");
        find(calls.pauseAudioDevice, "SDL_PauseAudioDevice");
        find(calls.getAudioDeviceStatus, "SDL_GetAudioDeviceStatus");
        find(calls.getCurrentAudioDriver, "SDL_GetCurrentAudioDriver");
        find(calls.newAudioStream, "SDL_NewAudioStream");
        find(calls.freeAudioStream, "SDL_FreeAudioStream");
        find(calls.audioStreamPut, "SDL_AudioStreamPut");
        find(calls.audioStreamGet, "SDL_AudioStreamGet");
        find(calls.audioStreamAvailable, "SDL_AudioStreamAvailable");
        find(calls.audioStreamFlush, "SDL_AudioStreamFlush");
        find(calls.audioStreamClear, "SDL_AudioStreamClear");
        // A partly filled table is not handed out, so callers need to test only the table, not
        // each pointer.
        return complete ? &calls : nullptr;
    }();
    return loaded;
}

}  // namespace kel::graph::filters
