/*
 * Builds the list of paths to open, classifying each name with stat before anything else. Only a
 * name reported as absent is tried as a glob pattern; the rest go to addFile, which lists them or
 * warns. Matches of a pattern pass through the same two steps, so a folder or device is treated
 * alike however it was named. Argument order and duplicates are kept.
 */
#include "FileArguments.h"

#include <glob.h>
#include <sys/stat.h>

#include <cerrno>
#include <new>
#include <string_view>

namespace kel::check {

namespace {

// Unexaminable: the name exists, or may, but cannot be looked at.
enum class Presence { Missing, File, Folder, Other, Unexaminable };

Presence presenceOf(const std::string& path) {
    struct stat status {};
    // stat follows links, so a dangling link is Missing. Errors such as EACCES give Unexaminable,
    // which addFile keeps in the list instead of dropping the name.
    if (::stat(path.c_str(), &status) != 0)
        return errno == ENOENT ? Presence::Missing : Presence::Unexaminable;
    if (S_ISREG(status.st_mode)) return Presence::File;
    // Other covers pipes, sockets and devices; opening a pipe to read could wait for a writer.
    return S_ISDIR(status.st_mode) ? Presence::Folder : Presence::Other;
}

bool isDotEntry(std::string_view path) {
    // For "sub/." the name is "."; without a slash, npos + 1 wraps to 0 and takes it all.
    const std::string_view name = path.substr(path.find_last_of('/') + 1);
    return name == "." || name == "..";
}

// Adds path to files unless it is to be skipped, which a warning says. A
// missing file is kept only as a pattern's match (a dangling link), so that
// opening it reports why.
void addFile(const std::string& path, Presence presence, std::vector<std::string>& files, CheckLog& log) {
    switch (presence) {
        case Presence::Folder:
            log.stderrLine("WARNING: \"" + path + "\" is a directory - skipping.");
            break;
        case Presence::Other:
            log.stderrLine(notRegularFileWarning(path));
            break;
        case Presence::File:
        case Presence::Missing:
        case Presence::Unexaminable:
            files.push_back(path);
            break;
    }
}

class GlobResult {
public:
    GlobResult() = default;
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
    // The destructor of matches still frees what glob had gathered.
    if (result == GLOB_NOSPACE) throw std::bad_alloc();
    std::size_t found = 0;
    if (result == 0) {
        for (std::size_t index = 0; index < matches.get()->gl_pathc; ++index) {
            const std::string path = matches.get()->gl_pathv[index];
            if (isDotEntry(path)) continue;
            // Counted before addFile decides, so a pattern whose matches are all skipped is not
            // also reported as matching nothing.
            ++found;
            addFile(path, presenceOf(path), files, log);
        }
    }
    if (found == 0)
        log.stderrLine("WARNING: input file name/pattern \"" + pattern + "\" did not match any files.");
}

}  // namespace

std::vector<std::string> expandFileArguments(const std::vector<std::string>& arguments, CheckLog& log) {
    std::vector<std::string> files;
    for (const std::string& argument : arguments) {
        const Presence presence = presenceOf(argument);
        // The literal name comes first: an existing a[1].jiv is taken as itself, not as a pattern
        // for a1.jiv.
        if (presence == Presence::Missing)
            expandPattern(argument, files, log);
        else
            addFile(argument, presence, files, log);
    }
    return files;
}

std::string notRegularFileWarning(const std::string& path) {
    return "WARNING: \"" + path + "\" is not a regular file - skipping.";
}

}  // namespace kel::check
