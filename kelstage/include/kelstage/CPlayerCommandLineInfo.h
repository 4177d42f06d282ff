#pragma once
// kelstage's command line: one text per switch as given, then their conversion into the
// values the player control is given.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace kel::stage {

// An unknown switch or an unreadable value: the string-table id of the message (0 for
// the usage text) and the message itself.
class CommandLineError : public std::runtime_error {
public:
    CommandLineError(std::uint32_t id, const std::string& text) : std::runtime_error(text), m_id(id) {}
    std::uint32_t id() const { return m_id; }

private:
    std::uint32_t m_id;
};

// The command line's values after conversion.
struct PlayerSettings {
    std::int32_t width = 300;
    std::int32_t height = 200;
    std::string file;
    std::uint32_t peer = 0;
    double start = 0;
    double end = -1;
    std::string media;
    bool loop = false;
    bool play = false;
    bool dimensionsGiven = false;
    std::string synthLibrary;
    std::int32_t synthIndex = -1;
};

class CPlayerCommandLineInfo {
public:
    // One word of the command line (the program's name excluded). A word that starts
    // with "-" is a switch; any other is the value of the last switch seen. Throws
    // CommandLineError with the usage text for an unknown switch.
    void ParseParam(std::string_view word);
    // Every word of argv after the program's name.
    static CPlayerCommandLineInfo parse(const std::vector<std::string>& words);
    // True when a word is "--help": the usage text goes to standard output instead.
    static bool asksForHelp(const std::vector<std::string>& words);

    // Converts in the order synthesizer index, synthesizer library, loop, media, end,
    // start, peer, file, dimensions, so the first bad value in that order is reported.
    PlayerSettings convert() const;

    std::string file, dimensions, peer, start, end, media, c, loop, synthLibrary, synthIndex;
    std::string lastSwitch;
    bool play = false;
    bool dimensionsGiven = false;

private:
    std::string* valueOf(std::string_view name);
};

}  // namespace kel::stage
