// The layout description that `kelforge-cli build --from` reads: arbitrary text as a
// description, its words split and applied to a build request. A description that is
// refused gets the model's error.

#include <cstddef>
#include <cstdint>
#include <string>

#include "kelforge/ModelError.h"
#include "kelforgecli/KelBuildRequest.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    kel::forge::cli::KelBuildRequest request;
    try {
        kel::forge::cli::parseLayoutDescription(text, "/nonexistent-layout-folder", request);
    } catch (const kel::forge::KelModelError&) {
    }
    return 0;
}
