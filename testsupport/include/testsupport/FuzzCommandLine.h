#pragma once
// The command-line fuzz targets' side: a program's words from a fuzzer's input, and a private
// folder of its own to run in, so that the words can name files there and nowhere else.

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "testsupport/SeedFiles.h"

namespace kel::testsupport {

// program, then the input split at NUL bytes (at most maxWords words); a word that holds '/'
// would name a file in another folder and is left out.
inline std::vector<std::string> fuzzWords(const std::string& program, const std::uint8_t* data,
                                          std::size_t size, std::size_t maxWords = 16) {
    std::vector<std::string> words{program};
    std::string word;
    for (std::size_t at = 0; at <= size && words.size() <= maxWords; ++at) {
        if (at == size || data[at] == 0) {
            if (word.find('/') == std::string::npos) words.push_back(word);
            word.clear();
        } else {
            word.push_back(static_cast<char>(data[at]));
        }
    }
    return words;
}

// argv for words, which must outlive it: pointers to their text, then a null pointer.
inline std::vector<char*> fuzzArgv(std::vector<std::string>& words) {
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    return argv;
}

// Makes a fresh private folder under the temporary folder and makes it the working one, to be
// removed with what is in it when the fuzzer exits; false when that fails.
inline bool enterPrivateFolder(const std::string& name) {
    static std::string folder;
    folder = (std::filesystem::temp_directory_path() / (name + ".XXXXXX")).string();
    if (::mkdtemp(folder.data()) == nullptr || ::chdir(folder.c_str()) != 0) return false;
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    });
    return true;
}

// Standard error goes nowhere while this lives: a program's message on every run would fill the
// fuzzer's log (a crash still leaves its input behind and fails the run).
class QuietStderr {
public:
    QuietStderr() {
        std::fflush(stderr);
        m_saved = ::dup(STDERR_FILENO);
        const int nowhere = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (nowhere >= 0) {
            ::dup2(nowhere, STDERR_FILENO);
            ::close(nowhere);
        }
    }
    ~QuietStderr() {
        std::fflush(stderr);
        std::fflush(stdout);
        if (m_saved >= 0) {
            ::dup2(m_saved, STDERR_FILENO);
            ::close(m_saved);
        }
    }
    QuietStderr(const QuietStderr&) = delete;
    QuietStderr& operator=(const QuietStderr&) = delete;

private:
    int m_saved = -1;
};

// A seed writer's work for a command-line target: each line (its words separated by NUL) as
// one seed file in the folder named by the only argument. The exit status of the writer.
inline int writeCommandLineSeeds(int argc, char** argv, const std::vector<std::string>& lines) {
    const auto folder = seedFolder(argc, argv);
    if (!folder) return 2;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        if (!writeSeed(*folder, "line" + std::to_string(i),
                       {reinterpret_cast<const std::uint8_t*>(line.data()), line.size()}))
            return 1;
    }
    return 0;
}

}  // namespace kel::testsupport
