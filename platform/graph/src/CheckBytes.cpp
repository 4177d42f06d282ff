/*
 * Recognises a file's type by comparing bytes in it with patterns kept in the registry.
 * findFileType walks the subtype keys under the stream media type and passes each numbered pattern
 * to matchCheckBytes, which parses it into quadruples of offset, length, mask and value and pulls
 * the file's bytes through the caller's reader. The first pattern that matches decides both the
 * subtype and the source filter. Malformed patterns count as no match, and registry errors are
 * left to the caller.
 */
#include "graph/CheckBytes.h"

#include <string>
#include <vector>

#include "base/Registry.h"
#include "graph/Guids.h"

namespace kel::graph {

namespace {

// Check bytes never need more than this per quadruple.
constexpr std::int64_t kMaxLength = 4096;

std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

std::optional<std::int64_t> parseNumber(std::string_view text) {
    text = trim(text);
    bool negative = false;
    if (!text.empty() && text.front() == '-') {
        negative = true;
        text.remove_prefix(1);
    }
    // Eighteen digits at most: 999999999999999999 still fits an int64, so the loop below cannot
    // overflow. A lone minus sign is empty by now and is refused too.
    if (text.empty() || text.size() > 18) return std::nullopt;
    std::int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return negative ? -value : value;
}

std::optional<std::vector<std::uint8_t>> parseHex(std::string_view text) {
    text = trim(text);
    // Empty text passes and gives an empty vector, which matchCheckBytes needs to tell an omitted
    // mask from a malformed one.
    if (text.size() % 2 != 0) return std::nullopt;
    std::vector<std::uint8_t> bytes;
    bytes.reserve(text.size() / 2);
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const int high = kel::base::detail::hexDigit(text[i]);
        const int low = kel::base::detail::hexDigit(text[i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        bytes.push_back(static_cast<std::uint8_t>(high << 4 | low));
    }
    return bytes;
}

}  // namespace

bool matchCheckBytes(std::string_view alternative, std::int64_t fileSize, const ByteReader& read) {
    std::vector<std::string_view> fields;
    for (std::size_t start = 0;;) {
        const std::size_t comma = alternative.find(',', start);
        fields.push_back(alternative.substr(
            start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    // With 0,4,FFFF0000,01020304 there are four fields, one quadruple: it matches a file whose
    // first four bytes begin with 01 02, whatever the other two are.
    if (fields.size() % 4 != 0 || fields.size() == 0) return false;
    std::vector<std::uint8_t> data;
    for (std::size_t q = 0; q < fields.size(); q += 4) {
        const auto offset = parseNumber(fields[q]);
        const auto length = parseNumber(fields[q + 1]);
        const auto mask = parseHex(fields[q + 2]);
        const auto value = parseHex(fields[q + 3]);
        if (!offset || !length || !mask || !value) return false;
        if (*length <= 0 || *length > kMaxLength || static_cast<std::int64_t>(value->size()) != *length)
            return false;
        if (!mask->empty() && static_cast<std::int64_t>(mask->size()) != *length) return false;
        // A negative offset counts back from the end of the file.
        const std::int64_t position = *offset < 0 ? fileSize + *offset : *offset;
        // For a 100-byte file, offset -10 gives position 90, and a length up to 10 fits. Testing
        // position first keeps fileSize - position from going negative.
        if (position < 0 || position > fileSize || *length > fileSize - position) return false;
        data.resize(static_cast<std::size_t>(*length));
        if (!read(position, data)) return false;
        for (std::size_t i = 0; i < data.size(); ++i) {
            const std::uint8_t m = mask->empty() ? 0xFF : (*mask)[i];
            if ((data[i] & m) != ((*value)[i] & m)) return false;
        }
    }
    return true;
}

std::optional<FileTypeMatch> findFileType(std::int64_t fileSize, const ByteReader& read) {
    auto registry = kel::base::Registry::openDefault();
    const std::string root = "Media Type\\" + kel::base::formatGuid(MEDIATYPE_Stream);
    for (const std::string& name : registry->subkeys(root)) {
        const auto subtype = kel::base::parseGuid(name);
        if (!subtype) continue;
        const std::string key = root + "\\" + name;
        const auto source = kel::base::parseGuid(registry->getString(key, "Source Filter").value_or(""));
        // A subtype whose source filter is not a readable GUID is skipped before any of its
        // patterns cost a file read.
        if (!source) continue;
        // Alternatives "0", "1", ... in order; the first gap ends them.
        for (int n = 0;; ++n) {
            const auto alternative = registry->getString(key, std::to_string(n));
            if (!alternative) break;
            if (matchCheckBytes(*alternative, fileSize, read)) return FileTypeMatch{*subtype, *source};
        }
    }
    return std::nullopt;
}

}  // namespace kel::graph
