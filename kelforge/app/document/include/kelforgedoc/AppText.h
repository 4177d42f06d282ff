#pragma once
// The application's string table: the English text of each message and menu id. There are
// no tables in other languages.

#include <cstdint>
#include <exception>
#include <string>
#include <vector>

namespace kel::forge::doc {

// The ids of the document's messages.
namespace txt {
inline constexpr std::uint32_t kPlayerNotFound = 61219;
inline constexpr std::uint32_t kTemporaryFileFailed = 61220;
inline constexpr std::uint32_t kNoTextResource = 61221;
inline constexpr std::uint32_t kErrorOpeningFile = 61222;
inline constexpr std::uint32_t kErrorStoringData = 61376;
inline constexpr std::uint32_t kUnknownErrorStoringData = 61377;
inline constexpr std::uint32_t kErrorLoadingData = 61379;
inline constexpr std::uint32_t kUnknownErrorLoadingData = 61380;
inline constexpr std::uint32_t kCannotCreateBmp = 61396;
inline constexpr std::uint32_t kCannotWriteBmp = 61397;
inline constexpr std::uint32_t kCannotCloseBmp = 61398;
// The Kel file beside a save exists and was not written from this document.
inline constexpr std::uint32_t kReplaceKelFile = 61399;
// The name a save ends up with exists.
inline constexpr std::uint32_t kReplaceWorkspace = 61400;
inline constexpr std::uint32_t kNoCuePoints = 61413;
// The workspace a save would replace is no longer the file this document opened or last saved.
inline constexpr std::uint32_t kWorkspaceChangedOnDisk = 61414;
// The name of a document without a file, in the save prompt's proposal.
inline constexpr std::uint32_t kUntitled = 61443;
}  // namespace txt

// The text of id; empty for an id without one.
const std::string& appText(std::uint32_t id);
// text with its "%s" marks replaced by args, one each, in order; marks without an argument stay.
std::string fillText(std::string text, const std::vector<std::string>& args);
// The text of id with its "%s" replaced by detail.
std::string formatAppText(std::uint32_t id, const std::string& detail);

// The title a command's dialogs and buttons carry: the part after the line feed of the
// command's prompt string ("Inserts a MIDI/XMF file\nInsert MIDI/XMF" gives "Insert MIDI/XMF"),
// the whole prompt when it has none; empty for a command without a prompt.
std::string promptTitle(std::uint32_t id);

// What went wrong with the file at path, for a person: the file named, the step that failed and
// the system's reason ("'/a/song.jiv' cannot be created in its folder: Permission denied"), a
// model's text without the name of the code that raised it.
std::string fileFailure(const std::string& path, const std::exception& error);

}  // namespace kel::forge::doc
