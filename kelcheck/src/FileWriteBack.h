#pragma once
// Reading a file whole and replacing it safely. Failures raise
// std::runtime_error with the verifier's text for them.

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "kelmodel/KelBytes.h"

namespace kel::check {

// What tells that a file is still the one that was read.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    std::int64_t size = 0;
    std::int64_t modified = 0;  // nanoseconds
    bool operator==(const FileIdentity&) const = default;
};

struct InputFile {
    kel::model::KelBytes bytes;
    FileIdentity identity;
};

// Reads a regular file whole. No value when path names something else (a device,
// a FIFO, a socket), which is not read. Files above the largest size a Kel file can
// have are refused before they are read.
std::optional<InputFile> readRegularFile(const std::string& path);

// Replaces the file by bytes: a temporary file in the same folder is written,
// given the file's owner (where allowed), extended attributes (where the file
// system takes them) and mode, flushed to disk, then renamed over it, so that
// a failure leaves the original as it was. A symbolic link is followed; a file
// with several hard links is replaced under this name only. When the file is
// no longer the one that was read (read), it is left alone and an error raised.
void writeFileAtomically(const std::string& path, kel::model::KelByteSpan bytes, const FileIdentity& read);

// For tests: called with the temporary file's path once it is complete, right
// before the file is checked and replaced. An empty function removes it.
void setBeforeReplaceHook(std::function<void(const std::string& temporaryPath)> hook);

}  // namespace kel::check
