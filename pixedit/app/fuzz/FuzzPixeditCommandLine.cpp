// pixedit's command line: the input is an argument vector, its words separated by zero bytes.
// Parsing gives options or a message; nothing else may happen.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "pixeditapp/PixeditCommandLine.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> words(1);
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0)
            words.emplace_back();
        else
            words.back() += static_cast<char>(data[i]);
    }
    const auto line = kel::pixedit::ParsePixeditCommandLine(words);
    if (line.options.has_value() == !line.error.empty()) std::abort();
    return 0;
}
