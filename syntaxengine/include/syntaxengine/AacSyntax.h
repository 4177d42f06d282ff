#pragma once
// The AAC syntax text: ADTS frames and their raw data blocks as a Vantil description, with the
// Huffman codebooks and scale-factor band tables built in. Parse one frame with the element
// "adts_frame"; "main" reads a whole stream.

#include <string_view>

namespace kel::syntaxengine {

std::string_view aacSyntaxText();

}  // namespace kel::syntaxengine
