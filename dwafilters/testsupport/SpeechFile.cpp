/*
 * Builds a complete speech file in memory with small little-endian append helpers, then writes it
 * with one call. The packet form joins the packets, passes their number on as the frame count and
 * turns a false result into an exception.
 */
#include "SpeechFile.h"

#include <fstream>
#include <stdexcept>

namespace {

void put16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

void put32(std::vector<uint8_t>& out, uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

void putText(std::vector<uint8_t>& out, const std::string& text) {
    out.insert(out.end(), text.begin(), text.end());
}

}  // namespace

bool writeSpeechData(const std::filesystem::path& path, const std::vector<uint8_t>& data, uint32_t frames,
                     const std::string& formType) {
    std::vector<uint8_t> fmt;
    fmt.push_back(1);  // major version of the 13K codec GUIDs
    fmt.push_back(0);
    // {5E7F6D41-B115-11D0-BA91-00805FB4B97E}: three little-endian fields, then eight bytes.
    put32(fmt, 0x5E7F6D41);
    put16(fmt, 0xB115);
    put16(fmt, 0x11D0);
    for (uint8_t b : {0xBA, 0x91, 0x00, 0x80, 0x5F, 0xB4, 0xB9, 0x7E}) fmt.push_back(b);
    put16(fmt, 2);
    std::string name = "Vocx 13K";
    // The name field has a fixed width of 80 bytes, so the fields behind it keep their offsets.
    name.resize(80, '\0');
    putText(fmt, name);
    put16(fmt, 11520);
    put16(fmt, 35);
    put16(fmt, 160);
    put16(fmt, 8000);
    put16(fmt, 16);
    put32(fmt, 4);
    // Four pairs of data bytes and rate byte: 34 bytes go with rate 4.
    for (uint8_t b : {3, 1, 7, 2, 16, 3, 34, 4}) fmt.push_back(b);
    // The fields above fill 122 bytes; zeros make up the other 28.
    fmt.resize(150, 0);

    std::vector<uint8_t> file;
    putText(file, "RIFF");
    // Placeholder, overwritten once the total size is known.
    put32(file, 0);
    putText(file, formType);
    putText(file, "fmt ");
    put32(file, 150);
    file.insert(file.end(), fmt.begin(), fmt.end());
    putText(file, "vrat");
    put32(file, 8);
    put32(file, 1);
    put32(file, frames);
    putText(file, "data");
    put32(file, static_cast<uint32_t>(data.size()));
    file.insert(file.end(), data.begin(), data.end());
    // RIFF chunks are padded to an even size. The pad is not in the chunk's own length but does
    // count in the RIFF length: 35 data bytes are announced as 35 and take 36.
    if (data.size() % 2) file.push_back(0);
    // The RIFF length leaves out the tag and the length field itself, 8 bytes.
    const uint32_t riffLength = static_cast<uint32_t>(file.size() - 8);
    for (int i = 0; i < 4; ++i) file[4 + i] = static_cast<uint8_t>(riffLength >> (8 * i));

    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    return static_cast<bool>(out);
}

void writeSpeechFile(const std::filesystem::path& path, const std::vector<Packet>& packets,
                     const std::string& formType) {
    std::vector<uint8_t> data;
    for (const Packet& p : packets) data.insert(data.end(), p.begin(), p.end());
    if (!writeSpeechData(path, data, static_cast<uint32_t>(packets.size()), formType)) {
        throw std::runtime_error("cannot write " + path.string());
    }
}
