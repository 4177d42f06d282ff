// The check-byte matcher over any alternative text and any file: the first line of the
// input is the alternative, the rest the file's bytes.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "graph/CheckBytes.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t newline = input.find('\n');
    const std::string_view alternative = input.substr(0, newline);
    const std::string_view file =
        newline == std::string_view::npos ? std::string_view() : input.substr(newline + 1);
    const auto fileSize = static_cast<std::int64_t>(file.size());
    kel::graph::matchCheckBytes(alternative, fileSize,
                                [&](std::int64_t position, std::span<std::uint8_t> bytes) {
                                    // The matcher must only ask for bytes inside the file.
                                    if (position < 0 || position > fileSize ||
                                        static_cast<std::int64_t>(bytes.size()) > fileSize - position)
                                        __builtin_trap();
                                    std::copy_n(file.begin() + position, bytes.size(), bytes.begin());
                                    return true;
                                });
    return 0;
}
