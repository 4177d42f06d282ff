/*
 * Looks up the display name or label of a format version by its identifier, trying kVorsynVersion
 * before the table; an unknown identifier gives an empty display name but the label "UNKNOWN".
 */
#include "kelforge/FormatVersions.h"

namespace kel::forge {

namespace {

const FormatVersion* find(const std::string& identifier) {
    if (identifier == kVorsynVersion.identifier) return &kVorsynVersion;
    for (const FormatVersion& version : kFormatVersions)
        if (identifier == version.identifier) return &version;
    return nullptr;
}

}  // namespace

std::string versionDisplayName(const std::string& identifier) {
    const FormatVersion* version = find(identifier);
    return version ? version->displayName : std::string();
}

std::string versionLabel(const std::string& identifier) {
    const FormatVersion* version = find(identifier);
    return version ? version->label : "UNKNOWN";
}

}  // namespace kel::forge
