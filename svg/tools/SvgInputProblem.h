#pragma once
// What is wrong with a file that the SVG tools could not load, in words: the kind of file
// where its first bytes tell (an empty file, a picture, a Kel file ...), else the meaning of
// the scanner's status that starts the engine's error text ("Parser BAD_ENCODING: ...").

#include <string>
#include <string_view>

namespace kel::svg::tools {

// The explanation, empty when there is none to add to the engine's text.
inline std::string svgInputProblem(std::string_view bytes, std::string_view engineText) {
    struct Signature {
        std::string_view start;
        const char* what;
    };
    static constexpr Signature kSignatures[] = {
        {std::string_view("\x89PNG\r\n\x1a\n", 8), "a PNG picture, not an SVG document"},
        {"\xFF\xD8\xFF", "a JPEG picture, not an SVG document"},
        {"GIF8", "a GIF picture, not an SVG document"},
        {"ludo", "a Kel file, not an SVG document"},
        {"RIFF", "a RIFF file (WAV or another), not an SVG document"},
        {"%PDF", "a PDF document, not an SVG document"},
        {"PK\x03\x04", "a ZIP archive, not an SVG document"},
    };
    if (bytes.empty()) return "the file is empty, not an SVG document";
    for (const Signature& signature : kSignatures)
        if (bytes.starts_with(signature.start)) return signature.what;

    static constexpr std::string_view kParser = "Parser ";
    if (engineText.starts_with(kParser)) engineText.remove_prefix(kParser.size());
    struct Status {
        std::string_view text;
        const char* meaning;
    };
    static constexpr Status kStatuses[] = {
        {"BAD_XML: ", "the markup is not well-formed XML"},
        {"BAD_ENCODING: ",
         "bytes that are not text in the document's encoding (UTF-8 unless it declares UTF-16, "
         "ISO-8859-1 or Shift_JIS)"},
        {"BAD_CHARACTER: ", "a character that XML does not allow"},
        {"PARSE_FAIL: ", "markup that cannot be read"},
        {"CONSTRUCT_OPEN: ", "the document ends inside an element, tag, comment or other construct"},
        {"INVALID_ELEMENT: ", "an end tag that does not close the element open there"},
        {"UNDEFINED_ENTITY: ", "a reference to an entity that is not declared"},
        {"ENTITY_NOT_WF: ", "an entity whose text is not well-formed"},
        {"ENTITY_LOOP: ", "an entity that refers to itself"},
        {"MULTIPLE_ROOT: ", "more than one root element"},
        {"NO_ROOT: ", "no root element"},
        {"BAD_XMLPI: ", "a malformed XML declaration"},
        {"ENCODING_MISMATCH: ", "an encoding declaration that does not match the bytes"},
        {"NO_MEMORY: ", "more memory than the engine may take"},
        {"BAD_NUMBER: ", "a character reference that names no character"},
        {"BAD_SVGZ", "compressed (svgz) data that are corrupt"},
        {", no root element parsed", "no svg root element"},
    };
    for (const Status& status : kStatuses)
        if (engineText.starts_with(status.text)) return status.meaning;
    return {};
}

// "<explanation> (<engine text>)", or the engine's text alone when there is nothing to add.
inline std::string svgInputFailure(std::string_view bytes, std::string_view engineText) {
    const std::string problem = svgInputProblem(bytes, engineText);
    if (problem.empty()) return std::string(engineText);
    return problem + " (" + std::string(engineText) + ")";
}

}  // namespace kel::svg::tools
