#pragma once
// Content for the converter's tests: standard MIDI files from their track bytes, gzip data,
// the Kel files the converter writes taken apart, and the kel*.jiv files of a folder.

#include <zlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "kelmodel/KelFile.h"

namespace keltest::convert {

using Bytes = std::vector<std::uint8_t>;

template <std::size_t N>
Bytes bytesOf(const char (&text)[N]) {
    return Bytes(text, text + N - 1);
}

inline Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The first bytes of a Wex project file.
inline const Bytes kProjectSignature = Bytes{19} + bytesOf("Belvaro Wex Project");

inline Bytes be32(std::uint32_t v) {
    return {static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16),
            static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
}

// A format-0 file of 96 ticks per quarter with one track of these events (delta times
// included); the end-of-track event is added.
inline Bytes smfOf(const Bytes& events) {
    const Bytes track = events + Bytes{0x00, 0xFF, 0x2F, 0x00};
    return bytesOf("MThd\0\0\0\6\0\0\0\1\0\x60") + bytesOf("MTrk") +
           be32(static_cast<std::uint32_t>(track.size())) + track;
}

// One note of key on channel 0 at tick 0, a quarter long.
inline Bytes oneNoteSmf(std::uint8_t key = 60) {
    return smfOf({0x00, 0x90, key, 0x40, 0x60, 0x80, key, 0x40});
}

// text deflated into a gzip member; with a name, the header carries it (FNAME), as gzip writes.
inline Bytes gzipOf(const std::string& text, const char* name = nullptr) {
    z_stream stream{};
    deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    gz_header header{};
    std::string stored = name ? name : "";
    if (name) {
        header.name = reinterpret_cast<Bytef*>(stored.data());
        deflateSetHeader(&stream, &header);
    }
    Bytes out(deflateBound(&stream, text.size()) + 64 + stored.size());
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    stream.avail_in = static_cast<uInt>(text.size());
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

inline void writeFile(const std::filesystem::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline Bytes readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// The kel*.jiv files of a folder.
inline std::vector<std::filesystem::path> convertedFilesIn(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> found;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ignored)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with("kel") && name.ends_with(".jiv")) found.push_back(entry.path());
    }
    return found;
}

// A written Kel file parsed, with its events' times in ms.
struct ParsedKel {
    explicit ParsedKel(const Bytes& bytes) {
        file.parse(kel::model::KelByteSpan(bytes.data(), bytes.size()));
        file.getTracks(tracks);
        kel::model::KelFile::computeEventTimes(tracks);
    }
    // The events of a kind on one track.
    std::vector<const kel::model::KelEvent*> events(std::size_t track, int type) const {
        std::vector<const kel::model::KelEvent*> out;
        if (track >= tracks.size()) return out;
        for (const auto& event : tracks[track])
            if (event->getType() == type) out.push_back(event.get());
        return out;
    }
    kel::model::KelFile file;
    kel::model::KelTrackList tracks;
};

}  // namespace keltest::convert
