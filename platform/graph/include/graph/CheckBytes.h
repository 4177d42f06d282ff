#pragma once
// The check bytes that tell a file's type: one alternative is a list of
// "offset,length,mask,value" quadruples (hex mask and value, an empty mask is all ones, a
// negative offset counts from the end) that must all match; registered alternatives sit
// under "Media Type\{MEDIATYPE_Stream}\{subtype}" as values "0", "1", ... beside
// "Source Filter".

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>

#include "base/Guid.h"

namespace kel::graph {

// Reads length bytes at a position of the file (64-bit, checked by the caller of this
// callback); false when they are not all there.
using ByteReader = std::function<bool(std::int64_t position, std::span<std::uint8_t> bytes)>;

// True when every quadruple of the alternative matches; a malformed alternative never does.
bool matchCheckBytes(std::string_view alternative, std::int64_t fileSize, const ByteReader& read);

struct FileTypeMatch {
    kel::base::GUID subtype;
    kel::base::GUID sourceFilter;
};

// The first registered file type whose check bytes match, in the store's key order.
std::optional<FileTypeMatch> findFileType(std::int64_t fileSize, const ByteReader& read);

}  // namespace kel::graph
