#pragma once
// The seed writers' side of scripts/fuzz: bin/seeds_<name> <folder> fills the folder
// with the seeds of fuzz_<name>.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

namespace kel::testsupport {

// Large seeds would raise the fuzzer's input length and slow every run.
inline constexpr std::size_t kMaxSeedBytes = 16 * 1024;

// The folder named by the only argument, created where missing; none, after a usage
// line on standard error, for any other arguments.
std::optional<std::filesystem::path> seedFolder(int argc, char** argv);
// Writes one seed file; false when it cannot be written.
bool writeSeed(const std::filesystem::path& folder, const std::string& name,
               std::span<const std::uint8_t> bytes);

}  // namespace kel::testsupport
