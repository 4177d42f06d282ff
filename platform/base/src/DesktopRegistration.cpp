/*
 * Installs a desktop entry, its MIME package and its icon under a user's data folder and has the
 * desktop's databases rebuilt when needed. registerDesktopFiles writes the files first, because
 * the database programs read them from disk, and turns failures reported as exceptions into false.
 * Files that already hold the right bytes are left alone, so repeated registration is cheap.
 */
#include "base/DesktopRegistration.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <system_error>
#include <vector>

#include "base/FileReplacement.h"
#include "base/Process.h"

namespace kel::base {

namespace fs = std::filesystem;

namespace {

// Characters that make the Desktop Entry Specification ask for a quoted argument.
constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`";

// The contents of path, or nothing when it cannot be read.
std::optional<std::string> readWhole(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Writes bytes to dataFolder/relative unless it already holds them; true when written.
bool writeIfDifferent(const fs::path& dataFolder, const char* relative, std::string_view bytes) {
    const fs::path target = dataFolder / relative;
    // A file that cannot be read counts as different and is written again.
    if (const auto old = readWhole(target); old && *old == bytes) return false;
    fs::create_directories(target.parent_path());
    replaceFile(target, std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    return true;
}

// An absolute path of a program found on PATH.
std::optional<fs::path> findProgram(const char* name) {
    const char* path = std::getenv("PATH");
    std::string_view rest = path ? path : "/usr/local/bin:/usr/bin:/bin";
    while (true) {
        // On the last entry colon is npos, and substr then takes all that remains.
        const auto colon = rest.find(':');
        const fs::path folder(std::string(rest.substr(0, colon)));
        // Relative and empty entries are skipped, since they would depend on the working folder.
        if (folder.is_absolute()) {
            const fs::path candidate = folder / name;
            if (::access(candidate.c_str(), X_OK) == 0) return candidate;
        }
        if (colon == std::string_view::npos) return std::nullopt;
        rest.remove_prefix(colon + 1);
    }
}

bool run(const char* program, const fs::path& folder) {
    const auto found = findProgram(program);
    // A program missing from PATH counts as a failed run.
    if (!found) return false;
    auto child = Process::start({found->string(), folder.string()}, CaptureOutput::Yes);
    return child->wait() == 0;
}

}  // namespace

fs::path userDataFolder() {
    // A relative XDG_DATA_HOME is passed over in favour of HOME.
    if (const char* data = std::getenv("XDG_DATA_HOME"); data != nullptr && fs::path(data).is_absolute())
        return data;
    if (const char* home = std::getenv("HOME"); home != nullptr && fs::path(home).is_absolute())
        return fs::path(home) / ".local" / "share";
    // An empty path means no folder was found; registerDesktopFiles answers it with false.
    return {};
}

// Applies three layers in the reverse of the order a reader undoes them: percent doubling,
// argument quoting, then string escaping. For example a$b becomes "a\$b" when quoted and "a\\$b"
// when escaped.
std::string desktopExecArgument(const std::string& argument) {
    std::string quoted;
    for (char c : argument) {
        // A single % would start a field code in an Exec line, so 50% becomes 50%%.
        if (c == '%') quoted += '%';
        quoted += c;
    }
    if (quoted.find_first_of(kReserved) != std::string::npos) {
        std::string inner = "\"";
        for (char c : quoted) {
            if (c == '"' || c == '`' || c == '$' || c == '\\') inner += '\\';
            inner += c;
        }
        inner += '"';
        quoted = inner;
    }
    // This pass also doubles the backslashes that quoting just added, so it has to come last.
    std::string escaped;
    for (char c : quoted) {
        switch (c) {
            case '\\':
                escaped += "\\\\";
                break;
            case '\n':
                escaped += "\\n";
                break;
            case '\t':
                escaped += "\\t";
                break;
            case '\r':
                escaped += "\\r";
                break;
            default:
                escaped += c;
        }
    }
    return escaped;
}

bool registerDesktopFiles(const fs::path& dataFolder, const DesktopFiles& files) {
    if (dataFolder.empty()) return false;
    try {
        const bool mimeChanged = writeIfDifferent(dataFolder, files.mimePackagePath, files.mimePackage);
        const bool entryChanged = writeIfDifferent(dataFolder, files.entryPath, files.entry);
        // The result is ignored because neither database run depends on the icon.
        writeIfDifferent(
            dataFolder, files.iconPath,
            std::string_view(reinterpret_cast<const char*>(files.icon.data()), files.icon.size()));
        std::error_code error;
        // A missing cache forces a run even when the package is unchanged; an error from exists
        // also counts as missing.
        if ((mimeChanged || !fs::exists(dataFolder / "mime" / "mime.cache", error)) &&
            !run("update-mime-database", dataFolder / "mime"))
            return false;
        if ((entryChanged || !fs::exists(dataFolder / "applications" / "mimeinfo.cache", error)) &&
            !run("update-desktop-database", dataFolder / "applications"))
            return false;
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace kel::base
