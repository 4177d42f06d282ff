/*
 * Hands out a byte token for a placement record and turns it back into the record, within one
 * process. The table holds weak pointers, so a token doesn't keep its record alive.
 */
#include "kelforgeviews/ResourceToken.h"

#include <unistd.h>

#include <cstdint>
#include <map>

namespace kel::forge::views::ResourceToken {

namespace {

// The table lives on the user-interface thread, as the clipboard does.
std::map<std::uint64_t, std::weak_ptr<const KelPlacementRecord>>& table() {
    static std::map<std::uint64_t, std::weak_ptr<const KelPlacementRecord>> records;
    return records;
}

std::uint64_t nextSerial() {
    // Serials start at 1 and are not reused, so an old token can't name a newer record.
    static std::uint64_t serial = 0;
    return ++serial;
}

void put64(QByteArray& out, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) out.append(static_cast<char>(v >> (8 * i) & 0xFF));
}

std::uint64_t get64(const QByteArray& in, int at) {
    std::uint64_t v = 0;
    // The unsigned cast stops bytes of 0x80 and above from sign-extending over the bits already
    // read.
    for (int i = 7; i >= 0; --i) v = v << 8 | static_cast<std::uint8_t>(in[at + i]);
    return v;
}

}  // namespace

QByteArray issue(const std::shared_ptr<const KelPlacementRecord>& record) {
    auto& records = table();
    // Records of views that are gone leave the table.
    std::erase_if(records, [](const auto& entry) { return entry.second.expired(); });
    const std::uint64_t serial = nextSerial();
    records[serial] = record;
    QByteArray data;
    put64(data, static_cast<std::uint64_t>(::getpid()));
    put64(data, serial);
    return data;
}

std::shared_ptr<const KelPlacementRecord> resolve(const QByteArray& data) {
    if (data.size() != kSize) return nullptr;
    // Another process counts its own serials, so its token could match an unrelated entry here.
    if (get64(data, 0) != static_cast<std::uint64_t>(::getpid())) return nullptr;
    const auto& records = table();
    const auto it = records.find(get64(data, 8));
    // An expired record may still have an entry until the next issue; lock() then gives null.
    return it == records.end() ? nullptr : it->second.lock();
}

}  // namespace kel::forge::views::ResourceToken
