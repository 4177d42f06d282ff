#pragma once
// Reading a file whole and replacing it safely. Failures raise
// std::runtime_error with the verifier's text for them.

#include <string>

#include "KelBytes.h"

KelBytes readWholeFile(const std::string& path);

// Replaces the file by bytes: a temporary file in the same folder is written,
// flushed to disk and given the file's mode, then renamed over it, so that a
// failure leaves the original as it was. A symbolic link is followed.
void writeFileAtomically(const std::string& path, KelByteSpan bytes);
