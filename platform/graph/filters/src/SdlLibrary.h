#pragma once
// The SDL2 calls of the audio device, from the library loaded when the first SDL stream starts
// rather than with the program: SDL brings fifty more libraries with it, whose loading would
// slow the start of every program that builds a graph, most of which never open a device.

#include <SDL.h>

namespace kel::graph::filters {

struct SdlLibrary {
    decltype(&::SDL_SetHint) setHint;
    decltype(&::SDL_InitSubSystem) initSubSystem;
    decltype(&::SDL_QuitSubSystem) quitSubSystem;
    decltype(&::SDL_GetDefaultAudioInfo) getDefaultAudioInfo;
    decltype(&::SDL_OpenAudioDevice) openAudioDevice;
    decltype(&::SDL_CloseAudioDevice) closeAudioDevice;
    decltype(&::SDL_PauseAudioDevice) pauseAudioDevice;
    decltype(&::SDL_GetAudioDeviceStatus) getAudioDeviceStatus;
    decltype(&::SDL_GetCurrentAudioDriver) getCurrentAudioDriver;
    decltype(&::SDL_NewAudioStream) newAudioStream;
    decltype(&::SDL_FreeAudioStream) freeAudioStream;
    decltype(&::SDL_AudioStreamPut) audioStreamPut;
    decltype(&::SDL_AudioStreamGet) audioStreamGet;
    decltype(&::SDL_AudioStreamAvailable) audioStreamAvailable;
    decltype(&::SDL_AudioStreamFlush) audioStreamFlush;
    decltype(&::SDL_AudioStreamClear) audioStreamClear;
};

// The calls, loading the library on the first use and keeping it for the life of the
// process; null when the library or one of its calls is missing.
const SdlLibrary* sdlLibrary();

}  // namespace kel::graph::filters
