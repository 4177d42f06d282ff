#pragma once
// Writes 13K packets into the RIFF speech-file layout (a 150-byte 'fmt ' record, 'vrat' and
// 'data'), with a form type of the caller's choice, so that outside tools can read them.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

using Packet = std::vector<uint8_t>;

// The form type the public RIFF speech file (RFC 3625) carries instead of "DWAV".
inline const std::string kPublicFormType{'Q', 'L', 'C', 'M'};
// The name ffmpeg and ffprobe give the 13K codec.
inline const std::string kOutsideCodecName{'q', 'c', 'e', 'l', 'p'};

// The packets one after another, `frames` of them; false when the file cannot be written.
bool writeSpeechData(const std::filesystem::path& path, const std::vector<uint8_t>& data, uint32_t frames,
                     const std::string& formType = kPublicFormType);
// Throws std::runtime_error when the file cannot be written.
void writeSpeechFile(const std::filesystem::path& path, const std::vector<Packet>& packets,
                     const std::string& formType = kPublicFormType);
