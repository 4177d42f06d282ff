/*
 * Finds a version's display name by its identifier; "0201" is answered before the table, and an
 * unknown identifier gives an empty string.
 */
#include "kelforgeshell/FormatVersions.h"

namespace kel::forge::shell {

std::string versionDisplayName(const std::string& identifier) {
    if (identifier == "0201") return "Kel 2.X";
    for (const FormatVersion& version : kFormatVersions)
        if (identifier == version.identifier) return version.displayName;
    return {};
}

}  // namespace kel::forge::shell
