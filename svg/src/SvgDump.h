#pragma once
// A readable form of a document tree: one line per node, indented by depth, with the
// element's marks and its given attributes decoded.

#include <string>

namespace kel::svg {

struct SvgDocument;

std::string svgDumpDocument(SvgDocument* document);

}  // namespace kel::svg
