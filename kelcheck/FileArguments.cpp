/*
 * Sorts arguments into files to check by asking stat about each name as it is written. A name that
 * stat finds is listed, or skipped with a warning if it is a folder; a name that stat fails on
 * goes to glob as a pattern. Order is kept, with a pattern's sorted matches in its place, and a
 * file named twice is listed twice.
 */
#include "FileArguments.h"

#include <glob.h>
#include <sys/stat.h>

#include <new>
#include <string_view>

namespace {

enum class Presence { Missing, File, Folder };

Presence presenceOf(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) return Presence::Missing;
    return S_ISDIR(status.st_mode) ? Presence::Folder : Presence::File;
}

bool isDotEntry(std::string_view path) {
    // Without a slash, npos + 1 wraps to 0 and the whole string is the name; "a/.." gives "..".
    const std::string_view name = path.substr(path.find_last_of('/') + 1);
    return name == "." || name == "..";
}

void skipFolder(const std::string& path, CheckLog& log) {
    log.stderrLine("WARNING: \"" + path + "\" is a directory - skipping.");
}

class GlobResult {
public:
    GlobResult() = default;
    // Also runs when bad_alloc is thrown, and frees the path strings, so they are copied out
    // first.
    ~GlobResult() { ::globfree(&m_result); }
    GlobResult(const GlobResult&) = delete;
    GlobResult& operator=(const GlobResult&) = delete;
    glob_t* get() { return &m_result; }

private:
    glob_t m_result{};
};

void expandPattern(const std::string& pattern, std::vector<std::string>& files, CheckLog& log) {
    GlobResult matches;
    const int result = ::glob(pattern.c_str(), 0, nullptr, matches.get());
    if (result == GLOB_NOSPACE) throw std::bad_alloc();
    std::size_t found = 0;
    if (result == 0) {
        for (std::size_t index = 0; index < matches.get()->gl_pathc; ++index) {
            const std::string path = matches.get()->gl_pathv[index];
            if (isDotEntry(path)) continue;
            ++found;
            if (presenceOf(path) == Presence::Folder)
                skipFolder(path, log);
            else
                files.push_back(path);
        }
    }
    // Skipped folders count as found, so a pattern that matches just folders gets their warnings
    // and not this one.
    if (found == 0)
        log.stderrLine("WARNING: input file name/pattern \"" + pattern + "\" did not match any files.");
}

}  // namespace

std::vector<std::string> expandFileArguments(const std::vector<std::string>& arguments, CheckLog& log) {
    std::vector<std::string> files;
    for (const std::string& argument : arguments) {
        switch (presenceOf(argument)) {
            case Presence::File:
                files.push_back(argument);
                break;
            case Presence::Folder:
                skipFolder(argument, log);
                break;
            case Presence::Missing:
                expandPattern(argument, files, log);
                break;
        }
    }
    return files;
}
