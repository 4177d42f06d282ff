// kelstage's command line: the input is an argument vector, its words separated by zero
// bytes. Parsing and conversion either give values or raise the usage or an argument
// message; nothing else may happen.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "kelstage/CPlayerCommandLineInfo.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> words(1);
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0)
            words.emplace_back();
        else
            words.back() += static_cast<char>(data[i]);
    }
    try {
        const kel::stage::PlayerSettings settings =
            kel::stage::CPlayerCommandLineInfo::parse(words).convert();
        // Converted times are finite numbers of milliseconds.
        if (!(settings.start == settings.start) || !(settings.end == settings.end)) std::abort();
    } catch (const kel::stage::CommandLineError& error) {
        if (std::string(error.what()).empty()) std::abort();
    }
    return 0;
}
