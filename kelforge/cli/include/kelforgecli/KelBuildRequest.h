#pragma once
// What `kelforge-cli build` is asked to make: the output files, the file properties
// and settings, and the resources with their start times. Options and items are read
// from the command line and from a layout description, one per line there.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "kelforge/KelFileProperties.h"
#include "kelforge/KelWorkspaceFile.h"
#include "kelforge/KelWorkspaceSettings.h"

namespace kel::forge::cli {

// One resource to insert and place: from a file, or from a value given on the line.
struct KelBuildItem {
    std::string kind;  // the item word, e.g. "midi"
    std::int32_t layoutType = 0;
    std::filesystem::path file;  // empty for an item made from a value
    Bytes value;                 // the request's data for such an item
    std::string word;            // the value as it was given
    std::uint32_t at = 0;        // ms
    std::int32_t channel = -1;   // the row; -1 leaves the row the maker chose
    std::int64_t length = -1;    // ms; -1 keeps the length the maker gave
    // Pictures and the frames of an animation: alignments 1-3, or 4 at the position; 0 keeps
    // the maker's. Clear at the end (pictures).
    std::int32_t hAlign = 0;
    std::int32_t vAlign = 0;
    std::int32_t hPosition = 0;
    std::int32_t vPosition = 0;
    bool clearAtEnd = false;
};

struct KelBuildRequest {
    std::filesystem::path output;
    std::filesystem::path workspace;                  // empty: no workspace file
    std::vector<std::filesystem::path> descriptions;  // the layout descriptions read
    KelFileProperties properties{3, 0};
    KelWorkspaceSettings settings;
    bool answerYes = false;  // the answer to the model's questions (--answer)
    std::vector<KelBuildItem> items;
};

// The most kelforge-cli reads of each kind of file: a larger one is refused before it is read.
inline constexpr std::uint64_t kMaxDescriptionBytes = std::uint64_t{1} << 20;
inline constexpr std::uint64_t kMaxMidiBytes = std::uint64_t{16} << 20;
inline constexpr std::uint64_t kMaxWaveBytes = std::uint64_t{256} << 20;
inline constexpr std::uint64_t kMaxAnimationBytes = std::uint64_t{16} << 20;
inline constexpr std::uint64_t kMaxKelBytes = std::uint64_t{64} << 20;
inline constexpr std::uint64_t kMaxWorkspaceBytes = KelWorkspaceFile::kMaxFileBytes;

// The bytes of a file the user named: a regular file only (a FIFO never blocks), of at most
// maxBytes. Raises 69015 with the reason.
Bytes readUserFile(const std::filesystem::path& file, std::uint64_t maxBytes);

// Where the words come from: a layout description may not name another one.
enum class WordSource { CommandLine, Description };

// Applies the options and items among words (the words after OUT.jiv, or those of one
// description line) to request; relative files are taken from baseDir. Raises
// KelModelError (69012-69019) and the errors of reading a description.
void parseBuildWords(std::span<const std::string> words, const std::filesystem::path& baseDir,
                     WordSource source, KelBuildRequest& request);

// Where OUT.jiv stands among the build command's words: the first word that is neither an option
// nor one of its values (options may come before it). words.size() when there is none.
std::size_t buildOutputIndex(std::span<const std::string> words);

// Applies a whole layout description: one option or item a line, words split at blanks,
// a word with blanks in double quotes, "#" starting a comment line.
void parseLayoutDescription(const std::string& text, const std::filesystem::path& baseDir,
                            KelBuildRequest& request);

// The words of one description line; raises 69013 for an unclosed quote.
std::vector<std::string> splitDescriptionLine(const std::string& line);

}  // namespace kel::forge::cli
