// Test helper for the process tests.
//   kelbase_argv_echo <exit code> [args...]   writes each arg and a NUL to stdout,
//                                             "err" to stderr, exits with the code
//   kelbase_argv_echo flood <bytes>           writes that many bytes to both streams
//   kelbase_argv_echo kill                    ends itself with SIGKILL
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
    if (argc < 2) return 100;
    if (std::strcmp(argv[1], "kill") == 0) {
        kill(getpid(), SIGKILL);
        return 101;
    }
    if (std::strcmp(argv[1], "flood") == 0 && argc == 3) {
        const long total = std::atol(argv[2]);
        const std::string chunk(1000, 'x');
        // Alternate small writes so that neither stream finishes first.
        for (long done = 0; done < total; done += static_cast<long>(chunk.size())) {
            std::fwrite(chunk.data(), 1, chunk.size(), stdout);
            std::fflush(stdout);
            std::fwrite(chunk.data(), 1, chunk.size(), stderr);
        }
        return 0;
    }
    for (int i = 2; i < argc; ++i) std::fwrite(argv[i], 1, std::strlen(argv[i]) + 1, stdout);
    std::fputs("err", stderr);
    return std::atoi(argv[1]);
}
