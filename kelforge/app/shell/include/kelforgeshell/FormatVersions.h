#pragma once
// The Kel format versions a workspace can target: the identifier stored in its file
// properties, the name shown to authors, and the major and minor numbers of the settings.

#include <array>
#include <string>

namespace kel::forge::shell {

struct FormatVersion {
    const char* identifier;
    const char* displayName;
    int major;
    int minor;
};

// Row i is radio button 4001 + i of the version dialog; row 0 is never offered.
inline constexpr std::array<FormatVersion, 8> kFormatVersions = {{
    {"0200", "Kel 1.1", 2, 0},
    {"0300", "Kel 2.X", 3, 0},
    {"0400", "Kel 3.0", 4, 0},
    {"0401", "Kel 3.1", 4, 1},
    {"0500", "Kel 4.0", 5, 0},
    {"0510", "Kel 4.1", 5, 10},
    {"0520", "Kel 4.3", 5, 20},
    {"0530", "Kel 4.4", 5, 30},
}};

// The name shown for an identifier ("0201" shows as "Kel 2.X"); empty for an unknown one.
std::string versionDisplayName(const std::string& identifier);

}  // namespace kel::forge::shell
