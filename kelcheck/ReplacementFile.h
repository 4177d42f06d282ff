#pragma once
// The hidden temporary file that replaces a file: made next to it, renamed over it
// when complete, and removed on failure - also when the program is ended by SIGTERM,
// SIGHUP or SIGINT while it exists. One at a time; the verifier has no other threads.

#include <filesystem>
#include <string>

#include "base/FileDescriptor.h"

class ReplacementFile {
public:
    // Makes ".<name>.XXXXXX" beside target. Throws std::system_error.
    explicit ReplacementFile(const std::filesystem::path& target);
    // Removes the file unless it was renamed into place.
    ~ReplacementFile();
    ReplacementFile(const ReplacementFile&) = delete;
    ReplacementFile& operator=(const ReplacementFile&) = delete;

    const kel::base::FileDescriptor& file() const { return m_file; }
    const std::string& path() const { return m_path; }
    // Closes the file; throws std::system_error when close reports a lost write.
    void close();
    // Renames the file over target; throws std::system_error.
    void replace();

private:
    std::filesystem::path m_target;
    std::string m_path;
    kel::base::FileDescriptor m_file;
    bool m_placed = false;
};
