#pragma once
// Statuses of the XML scanner and the texts that start its failure messages.

#include <cstdint>

namespace kel::svg {

enum SvgScanStatus : std::uint8_t {
    SVG_SCAN_OK = 0,
    SVG_SCAN_INVALID_ARGS = 1,
    SVG_SCAN_BAD_OBJECT = 2,
    SVG_SCAN_BAD_XML = 3,
    SVG_SCAN_BAD_ENCODING = 4,
    SVG_SCAN_BAD_CHARACTER = 5,
    SVG_SCAN_PARSE_FAIL = 6,
    SVG_SCAN_CONSTRUCT_OPEN = 7,
    SVG_SCAN_INVALID_ELEMENT = 8,
    SVG_SCAN_UNDEFINED_ENTITY = 9,
    SVG_SCAN_ENTITY_NOT_WF = 10,
    SVG_SCAN_ENTITY_LOOP = 11,
    SVG_SCAN_MULTIPLE_ROOT = 12,
    SVG_SCAN_NO_ROOT = 13,
    SVG_SCAN_BAD_XMLPI = 14,
    SVG_SCAN_ENCODING_MISMATCH = 15,
    SVG_SCAN_INTERRUPT = 16,
    SVG_SCAN_BAD_OPCODE = 17,
    SVG_SCAN_NO_MEMORY = 18,
    SVG_SCAN_CONSTRUCT_FAIL = 19,
    SVG_SCAN_BAD_NUMBER = 20,
};

// "OK: ", "BAD_XML: " and so on; "unknown" above 20.
const char* svgScanStatusText(std::uint32_t status);

}  // namespace kel::svg
