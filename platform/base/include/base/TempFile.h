#pragma once
// Temporary files named <prefix>.<pid>.XXXXXX<suffix>, created exclusively with mode 0600 in
// a per-user folder ($XDG_RUNTIME_DIR where set, else $TMPDIR or /tmp; then "kel-<uid>", mode
// 0700). The creator owns the file: it is deleted with the object unless released to a new
// owner, and, once a program asks for it, when SIGTERM, SIGHUP, SIGINT or SIGXFSZ ends the
// program.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string_view>

#include "FileDescriptor.h"

namespace kel::base {

class TempFile {
public:
    // Throws std::invalid_argument for a prefix or suffix holding '/' or NUL, and
    // std::system_error when the folder is unsafe (not a directory of ours, or open to
    // group or others) or the file cannot be created.
    static std::unique_ptr<TempFile> create(std::string_view prefix, std::string_view suffix = {});
    // The per-user folder, created when missing and checked as above. Where another user
    // made "kel-<uid>" first (or planted a link under that name), a fresh private folder
    // "kel-<uid>.XXXXXX" beside it is used instead for the rest of the process, with a
    // message on standard error.
    static std::filesystem::path directory();
    // From now on, the files of this process are also removed when SIGTERM, SIGHUP, SIGINT or
    // SIGXFSZ ends it (up to base::kMaxRemovedOnSignal at a time, with the files of
    // base::replaceFile; the signal then ends the program as it would have). Also those of the
    // libraries it loads: the choice is kept in the environment (KEL_TEMP_REMOVE_ON_SIGNALS=1),
    // which the programs it starts inherit.
    static void removeOnSignals();
    // Removes this user's own files in the per-user folder that are older than maxAge and
    // whose process (the pid in their name) is gone: what a killed program left. Returns how
    // many were removed.
    static int removeLeftovers(std::chrono::seconds maxAge = std::chrono::hours(24));
    // Creates folder with mode 0700 when it is missing (its parent must exist), then checks
    // it through a descriptor: a directory, not a symbolic link, owned by the effective
    // user and closed to group and others. Throws std::system_error naming the folder.
    static void makePrivateFolder(const std::filesystem::path& folder);

    ~TempFile();
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    // The descriptor the file was created with; -1 after close().
    int descriptor() const { return m_file.get(); }
    // Writes every byte at the current position or throws std::system_error.
    void write(std::span<const std::uint8_t> bytes);
    // Closes the descriptor (the file stays until the object goes); throws on a lost write.
    void close();
    // Hands the file over: it is no longer deleted by this object.
    std::filesystem::path release();

private:
    TempFile(FileDescriptor file, std::filesystem::path path);

    FileDescriptor m_file;
    std::filesystem::path m_path;
    bool m_owned = true;
    int m_signalSlot = -1;
};

}  // namespace kel::base
