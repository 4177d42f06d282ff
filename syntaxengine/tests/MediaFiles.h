#pragma once
// Media files made by ffmpeg for the reader tests and the fuzz seeds, and the outside tools
// that check what the readers say about them.

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "testsupport/Tools.h"

namespace syntaxtest {

using kel::testsupport::findProgram;
using kel::testsupport::runTool;
using kel::testsupport::ToolResult;

// The folder in the build tree that the tests' media files are made in (created on demand).
std::filesystem::path testMediaFolder();

// Makes folder/name with "ffmpeg -v error -y <args> <file>" unless it is already there, and
// gives its path (empty when ffmpeg failed). The file appears whole or not at all, so test
// processes running side by side may ask for the same file.
std::filesystem::path makeMedia(const std::filesystem::path& folder, const std::string& name,
                                const std::vector<std::string>& args);

// A second of a sine tone as AAC LC in ADTS (ffmpeg's aac encoder), with extra encoder options.
std::filesystem::path makeAdts(const std::filesystem::path& folder, int rate, int channels,
                               const std::vector<std::string>& extra = {}, double seconds = 1.0);
// makeAdts's streams for each (rate, channels) without extra options, the missing ones made by a
// single ffmpeg run; an empty path for each that could not be made.
std::vector<std::filesystem::path> makeAdtsSet(const std::filesystem::path& folder,
                                               const std::vector<std::pair<int, int>>& formats,
                                               double seconds = 1.0);

// One-track box files: name ends in .mp4, .m4a or .3gp; kind is "mp4a", "mp4v", "s263" or
// "tx3g" (the sample entry ffmpeg writes); faststart puts the movie box first.
std::filesystem::path makeBoxFile(const std::filesystem::path& folder, const std::string& extension,
                                  const std::string& kind, bool faststart);

std::vector<std::uint8_t> readFile(const std::filesystem::path& path);
bool writeFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);

}  // namespace syntaxtest
