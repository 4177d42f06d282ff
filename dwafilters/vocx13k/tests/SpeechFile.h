#pragma once
// Test helper: writes 13K packets into the RIFF speech-file layout (a 150-byte 'fmt ' record, 'vrat'
// and 'data'), with a form type of the caller's choice, so that outside tools can read them.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

using Packet = std::vector<uint8_t>;

// The form type the public RIFF speech file (RFC 3625) carries instead of "DWAV".
inline const std::string kPublicFormType = "QLCM";

void writeSpeechFile(const std::filesystem::path& path, const std::vector<Packet>& packets,
                     const std::string& formType = kPublicFormType);
