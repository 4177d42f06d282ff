#pragma once
// The XML scanner: bytes in any chunking, in UTF-8, UTF-16 (either order), ISO-8859-1 or
// Shift_JIS, become start tags, attributes, character data, processing instructions and
// end tags through the callbacks of a scan profile. Scanning suspends at the end of each
// chunk and resumes with the next; once a run fails, every later run returns the same
// status (see SvgScanStatus.h) and the profile's error text says what and where.
//
// Entities: the five predefined ones and internal general entities of the DOCTYPE's
// internal subset (DOCTYPE roots svg and doc only); no external entities, no attribute
// defaults. Element and attribute names are ASCII.

#include <cstddef>
#include <cstdint>

#include "SvgString.h"

namespace kel::svg {

struct SvgArena;
struct SvgScanner;

// Callback results.
inline constexpr int kSvgScanContinue = 0;
inline constexpr int kSvgScanNoChildren = 1;  // startElement: the node takes no children
inline constexpr int kSvgScanNoNode = 2;      // startElement: no node was made
inline constexpr int kSvgScanFailed = 5;      // any callback: fails the scan with NO_MEMORY

struct SvgScanProfile {
    void* user;
    // `code` is the element's vocabulary code (by its local name for a prefixed name), or
    // 1 for a name not in the vocabulary.
    int (*startElement)(void* user, const char* name, std::uint32_t length, std::uint8_t code);
    // The value is UTF-8 after reference expansion and white-space normalisation.
    int (*attribute)(void* user, const char* name, std::uint32_t nameLength, const char* value,
                     std::uint32_t valueLength, char quote);
    int (*startTagEnd)(void* user);
    int (*endElement)(void* user, const char* name, std::uint32_t length);
    // Character data as UTF-16 (characters outside the BMP as surrogate pairs).
    int (*characters)(void* user, const SvgChar* text, std::uint32_t units);
    int (*processingInstruction)(void* user, const char* target, std::uint32_t targetLength, const char* data,
                                 std::uint32_t dataLength);
    // Maps a Shift_JIS code (lead << 8 | trail, or one byte) to a character; null uses the
    // platform's conversion.
    std::uint32_t (*shiftJis)(void* user, std::uint32_t code);
    std::uint8_t encoding;  // written by the scanner: SvgEncoding
    char error[64];         // the failure message
};

enum SvgEncoding : std::uint8_t {
    SVG_ENCODING_UNKNOWN = 0,
    SVG_ENCODING_UTF8 = 1,
    SVG_ENCODING_LATIN1 = 2,
    SVG_ENCODING_UTF16BE = 3,
    SVG_ENCODING_UTF16LE = 4,
    SVG_ENCODING_SHIFT_JIS = 5,
};

// Limits that keep a hostile document's cost bounded.
struct SvgScanLimits {
    std::uint32_t maxDepth = 1024;             // open elements
    std::uint32_t maxEntityDepth = 16;         // nested entity expansions
    std::uint64_t minEntityBudget = 1u << 20;  // expanded characters per document, at least
    std::uint32_t entityBudgetFactor = 10;     // ... or this many times the bytes read
};

SvgScanner* svgScannerCreate(SvgArena* arena);
void svgScannerDestroy(SvgScanner* scanner);
// Starts a document: 1 for a missing argument, else 0.
std::uint32_t svgScannerLoad(SvgScanner* scanner, SvgScanProfile* profile);
void svgScannerSetLimits(SvgScanner* scanner, const SvgScanLimits& limits);
// Runs of plain ASCII in character data and attribute values are copied in one step; off,
// every byte takes the plain path (the reference the fast paths are tested against).
void svgScannerSetFastPaths(SvgScanner* scanner, bool on);
// Scans the next n bytes: 0 when all were consumed, else the (sticky) failure status.
std::uint32_t svgScannerRun(SvgScanner* scanner, const std::uint8_t* bytes, std::size_t n);
// The status at the end of the document: a failure, 7 with a construct or element still
// open, 13 without a root element, else 0.
std::uint32_t svgScannerEndStatus(SvgScanner* scanner);
// Attribute names compared so far while looking for a repeated one in a start tag (the work a
// tag of many attributes costs).
std::uint64_t svgScannerNameProbes(const SvgScanner* scanner);

}  // namespace kel::svg
