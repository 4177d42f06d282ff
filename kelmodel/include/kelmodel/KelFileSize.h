#pragma once
// How large a Kel file can be, from its first bytes: the length its header declares, the
// header itself, and a little room for bytes after the file data. A file that starts as a
// Kel file and is larger than that is refused before it is read, whatever each tool's own
// cap allows.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "base/InputFile.h"

namespace kel::model {

// Bytes after the declared file data that a reader still takes.
inline constexpr std::uint64_t kKelTrailingBytes = 4096;
// The largest Kel file the tools read, whatever its header declares: far beyond what a handset
// plays, and what the player control and kelforge-cli import take.
inline constexpr std::uint64_t kMaxKelFileBytes = std::uint64_t{64} << 20;

// The most bytes a file starting with head can hold as a Kel file; nullopt when head does not
// start with a Kel header ("ludo" and the length).
std::optional<std::uint64_t> kelFileBound(std::span<const std::uint8_t> head);

// Looks at the first bytes of an opened input (without moving its offset): a Kel file larger
// than its bound throws base::InputFileError (TooLarge, EFBIG) "'<path>' is larger than its
// Kel header declares (<bound> bytes)", and one larger than kMaxKelFileBytes "'<path>' is
// larger than 67108864 bytes". Other content passes.
void checkKelFileSize(const base::InputFile& input, const std::filesystem::path& path);

// Why a reader refused a Kel file: the parser's message for bytes that start as a Kel file but
// do not parse ("KelFile::parse - unexpected end of data encountered" for one cut short);
// empty for bytes that parse or are no Kel file.
std::string kelFileFault(std::span<const std::uint8_t> bytes);

}  // namespace kel::model
