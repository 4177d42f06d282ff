#pragma once
// Test helper: speech to code, spoken by espeak-ng and resampled by sox.

#include <cstdint>
#include <filesystem>
#include <vector>

// A few sentences spoken by espeak-ng, resampled by sox to 8000 Hz mono 16-bit; cached in `folder`.
// Empty when the tools are missing.
std::vector<int16_t> spokenSentences(const std::filesystem::path& folder);
