// Turns bytes into edit sequences on a layout: every step must keep the layout's
// invariants, every action must undo to the state before it and redo to the state
// after it, and no search may run without end (the fuzzer's timeout catches one).

#include <cstddef>
#include <cstdint>

#include "LayoutEditScript.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::size_t at = 0;
    const auto next = [&](std::uint32_t bound) -> std::uint32_t {
        std::uint32_t value = 0;
        for (int i = 0; i < 2 && at < size; ++i) value = value << 8 | data[at++];
        return value % bound;
    };
    kel::forge::test::LayoutEditScript script(next);
    const std::string failure = script.run(200, [&] { return at < size; });
    if (!failure.empty()) __builtin_trap();
    return 0;
}
