#pragma once
// The command line of the stand-alone editor:
//   pixedit [FILE.bmp] [--max WxH] [--interval N] [--depth BITS] [--flexible] [--notify COOKIE]
// Numbers are decimal; a value past the int range, a missing value, an unknown option or a second
// file is an error with its message.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kel::pixedit {

struct PixeditOptions {
    std::string file;
    std::optional<std::pair<int, int>> maxSize;
    std::optional<int> interval;
    std::optional<int> depth;
    bool flexible = false;
    std::optional<std::intptr_t> notifyCookie;
    bool help = false;  // --help: the usage on standard output
};

struct PixeditCommandLine {
    std::optional<PixeditOptions> options;
    std::string error;  // set when options is not
};

inline constexpr char kPixeditUsage[] =
    "usage: pixedit [FILE.bmp] [--max WxH] [--interval N] [--depth BITS] [--flexible] [--notify COOKIE]";

// args without the program's name.
PixeditCommandLine ParsePixeditCommandLine(const std::vector<std::string>& args);

}  // namespace kel::pixedit
