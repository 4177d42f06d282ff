/*
 * Holds the header subchunks that are plain text, one class for five ids. The kind decides the id
 * that getId reports, and the text is written byte for byte, with no terminator or conversion.
 */
#include "kelmodel/KelHeaderString.h"

#include <utility>

namespace kel::model {

KelHeaderString::KelHeaderString(int kind, KelByteSpan raw) : m_kind(kind), m_text(raw.begin(), raw.end()) {}

std::unique_ptr<KelHeaderSubchunk> KelHeaderString::clone() const {
    return std::make_unique<KelHeaderString>(*this);
}

std::string KelHeaderString::getId() const {
    switch (m_kind) {
        case kTypeVersion:
            return "vers";
        case kTypeTitle:
            return "titl";
        case kTypeCopyright:
            return "copy";
        case kTypeProtection:
            return "prot";
        case kTypeTool:
            return "tool";
        default:
            // Still four characters, so an unknown kind keeps the width of the id.
            return "????";
    }
}

void KelHeaderString::getData(KelBytes& out) const {
    out.assign(m_text.begin(), m_text.end());
}

// Changes the id that getId reports and leaves the text alone; returns the kind held before.
int KelHeaderString::setKind(int kind) {
    return std::exchange(m_kind, kind);
}

std::string KelHeaderString::setText(std::string text) {
    return std::exchange(m_text, std::move(text));
}

}  // namespace kel::model
