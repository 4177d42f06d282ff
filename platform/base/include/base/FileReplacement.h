#pragma once
// Replacing a file atomically: the new contents are written to a temporary file beside
// it, flushed to disk and renamed over it, so that a crash or a failure leaves either
// the old file or the new one, never a mix. On any failure the temporary file is
// removed again.

#include <signal.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <system_error>
#include <utility>

namespace kel::base {

// A system call of replaceFile failed; the temporary file is gone and the target is
// as it was.
class FileReplaceError : public std::system_error {
public:
    enum class Step {
        Create,  // the temporary file could not be made
        Write,   // writing or closing it failed
        Sync,    // flushing it to disk failed
        Rename,  // it could not be renamed over the target
    };
    FileReplaceError(Step step, int error, std::string temporaryPath)
        : std::system_error(error, std::generic_category()),
          m_step(step),
          m_temporaryPath(std::move(temporaryPath)) {}
    Step step() const { return m_step; }
    // Empty for Step::Create.
    const std::string& temporaryPath() const { return m_temporaryPath; }

private:
    Step m_step;
    std::string m_temporaryPath;
};

struct FileReplaceOptions {
    // The temporary file is ".<name>.XXXXXX" rather than "<name>.XXXXXX".
    bool hidden = false;
    // The temporary file is removed also when SIGTERM, SIGHUP, SIGINT or SIGXFSZ ends
    // the program while it exists (a signal the program ignores stays ignored). Up to
    // kMaxRemovedOnSignal such files and scratch folders may exist in the process at a time.
    bool removeOnSignal = false;
    // The file is an ordinary document: a new one gets the mode the umask leaves of 0666, one
    // that replaces a file keeps that file's permission bits. Set before prepare runs.
    bool documentMode = false;
    // The umask documentMode applies, read once by whoever writes many files (currentUmask);
    // negative: the process's, read at each commit.
    int documentUmask = -1;
    // Called with the temporary file's descriptor once the bytes are written, before it
    // is flushed: owner, mode, extended attributes. May throw to give up.
    std::function<void(int file)> prepare;
    // Called with the complete, closed temporary file's path right before the rename:
    // the last checks on the target. May throw to leave the target alone.
    std::function<void(const std::string& temporaryPath)> beforeRename;
    // The file is flushed to disk before the rename and its folder after it. Without it the
    // name still holds the whole file or none, and whoever writes a set of files in a folder
    // makes them durable at once when the set is complete (syncFileSystem).
    bool sync = true;
};

inline constexpr int kMaxRemovedOnSignal = 16;

// The process's file mode creation mask, read without changing it (umask() would, for a
// moment, for every thread).
unsigned currentUmask();

// Replaces target by bytes and syncs its folder. target itself is renamed over: a
// symbolic link is replaced, not followed (resolve it first to replace its target). A
// new file gets mode 0600 unless documentMode or prepare sets another. Throws
// FileReplaceError, or what the hooks throw.
void replaceFile(const std::filesystem::path& target, std::span<const std::uint8_t> bytes,
                 const FileReplaceOptions& options = {});

// The same replacement written as a stream: the temporary file is made by the
// constructor (which throws FileReplaceError with Step::Create), written through
// descriptor(), and renamed over the target by commit(), which runs the hooks, flushes,
// closes and syncs the folder as replaceFile does. Destroyed without a commit, or after a
// commit that threw, the temporary file is removed.
class StreamingReplacement {
public:
    StreamingReplacement(const std::filesystem::path& target, FileReplaceOptions options);
    ~StreamingReplacement();
    StreamingReplacement(const StreamingReplacement&) = delete;
    StreamingReplacement& operator=(const StreamingReplacement&) = delete;

    int descriptor() const;
    const std::string& temporaryPath() const;
    void commit();

private:
    class Temporary;
    std::filesystem::path m_target;
    FileReplaceOptions m_options;
    std::unique_ptr<Temporary> m_temporary;
};

// Keeps the handlers that remove temporary files on a signal (removeOnSignal, ScratchFolder)
// installed while it lives, so that a run of many replacements does not install and restore
// them for each file. Holds no slot.
class SignalHandlersHeld {
public:
    SignalHandlersHeld();
    ~SignalHandlersHeld();
    SignalHandlersHeld(const SignalHandlersHeld&) = delete;
    SignalHandlersHeld& operator=(const SignalHandlersHeld&) = delete;
};

// Makes the commits of several replacements made while it lives one step: a pair of files
// that belong together is then found either both old or both new. The handled signals
// (SIGTERM, SIGHUP, SIGINT, SIGXFSZ) are blocked while it lives, so that a signal ends the
// program only after the last rename; and the folder of the first target is locked (flock,
// exclusive, waited for), so that two programs committing the same files at once do not mix
// them. Lives only for the commits.
class CommitGroup {
public:
    explicit CommitGroup(const std::filesystem::path& firstTarget);
    ~CommitGroup();
    CommitGroup(const CommitGroup&) = delete;
    CommitGroup& operator=(const CommitGroup&) = delete;

private:
    int m_folder = -1;
    sigset_t m_previous;
};

// Flushes to disk all that was written to the file system that holds the open folder (the
// files and the names in it): one flush for a set of files replaced without their own. Throws
// std::system_error with the error of a write that failed on its way to the disk since the
// folder was opened, so it is opened before the first file is written.
void syncFileSystem(int folder);

// A private folder ".<name>.XXXXXX" beside target for a program's intermediate files:
// removed with the files in it when this ends, and when SIGTERM, SIGHUP, SIGINT or
// SIGXFSZ ends the program. Files only: a subfolder stays. The constructor throws
// FileReplaceError with Step::Create.
class ScratchFolder {
public:
    explicit ScratchFolder(const std::filesystem::path& target);
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
    int m_slot = -1;
};

}  // namespace kel::base
