#pragma once
// The Kel format versions a workspace can target, in one table: the identifier stored in its
// file properties, the name shown to authors, the layout view's label, and the major and minor
// numbers of the settings. "0201" is a valid identifier without a row of its own.

#include <array>
#include <string>

namespace kel::forge {

struct FormatVersion {
    const char* identifier;
    const char* displayName;
    const char* label;
    int major;
    int minor;
};

// Row i is radio button 4001 + i of the version dialog; row 0 is never offered.
inline constexpr std::array<FormatVersion, 8> kFormatVersions = {{
    {"0200", "Kel 1.1", "KEL 1.1", 2, 0},
    {"0300", "Kel 2.X", "KEL 2.X", 3, 0},
    {"0400", "Kel 3.0", "KEL 3.0", 4, 0},
    {"0401", "Kel 3.1", "KEL 3.1", 4, 1},
    {"0500", "Kel 4.0", "KEL 4.0", 5, 0},
    {"0510", "Kel 4.1", "KEL 4.1", 5, 10},
    {"0520", "Kel 4.3", "KEL 4.3", 5, 20},
    {"0530", "Kel 4.4", "KEL 4.4", 5, 30},
}};

// The version without a row: its identifier, display name and label.
inline constexpr FormatVersion kVorsynVersion = {"0201", "Kel 2.X", "VORSYN 2.01", 2, 1};

// Every identifier a file may hold, in the order of their numbers.
inline constexpr std::array<const char*, kFormatVersions.size() + 1> kVersionIdentifiers = [] {
    std::array<const char*, kFormatVersions.size() + 1> identifiers{};
    std::size_t at = 0;
    for (const FormatVersion& version : kFormatVersions) {
        identifiers[at++] = version.identifier;
        if (version.major == 2 && version.minor == 0) identifiers[at++] = kVorsynVersion.identifier;
    }
    return identifiers;
}();

// The name shown for an identifier ("0201" shows as "Kel 2.X"); empty for an unknown one.
std::string versionDisplayName(const std::string& identifier);
// The layout view's label of an identifier ("KEL 4.4", "VORSYN 2.01"); "UNKNOWN" for another.
std::string versionLabel(const std::string& identifier);

}  // namespace kel::forge
