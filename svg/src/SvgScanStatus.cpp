/*
 * Turns a scanner status number into a constant text by using it as an index into one table.
 */
#include "SvgScanStatus.h"

namespace kel::svg {

const char* svgScanStatusText(std::uint32_t status) {
    // The entries follow the SvgScanStatus values one for one, so a new status needs its text at
    // the same index.
    static const char* const kTexts[] = {
        "OK: ",
        "INVALID_ARGS: ",
        "BAD_OBJECT: ",
        "BAD_XML: ",
        "BAD_ENCODING: ",
        "BAD_CHARACTER: ",
        "PARSE_FAIL: ",
        "CONSTRUCT_OPEN: ",
        "INVALID_ELEMENT: ",
        "UNDEFINED_ENTITY: ",
        "ENTITY_NOT_WF: ",
        "ENTITY_LOOP: ",
        "MULTIPLE_ROOT: ",
        "NO_ROOT: ",
        "BAD_XMLPI: ",
        "ENCODING_MISMATCH: ",
        "INTERRUPT: ",
        "BAD_OPCODE: ",
        "NO_MEMORY: ",
        "CONSTRUCT_FAIL: ",
        "BAD_NUMBER: ",
    };
    return status < sizeof kTexts / sizeof kTexts[0] ? kTexts[status] : "unknown";
}

}  // namespace kel::svg
