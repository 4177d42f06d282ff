/*
 * Lets a test call the command line's entry point as a function and get the exit code and both
 * streams back as a value, with byte-exact file helpers beside it to prepare input and compare
 * results.
 */
#pragma once
// Runs kelforge-cli in process for the command tests, writes their input files and reads back the
// files it wrote.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "kelforge/KelFieldIo.h"
#include "kelforgecli/KelForgeCli.h"

namespace kel::forge::cli {

struct CliRun {
    int exitCode = 0;
    std::string out;
    std::string err;
};

inline CliRun run(std::vector<std::string> args) {
    args.insert(args.begin(), "kelforge-cli");
    std::vector<char*> argv;
    // These pointers lead into the strings of args, so the program name goes in first: an
    // insertion after this loop could leave them dangling.
    for (auto& arg : args) argv.push_back(arg.data());
    std::ostringstream out;
    std::ostringstream err;
    CliRun result;
    result.exitCode = runKelForgeCli(static_cast<int>(argv.size()), argv.data(), out, err);
    result.out = out.str();
    result.err = err.str();
    return result;
}

// A file that can't be opened reads as empty.
inline Bytes readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void writeFile(const std::filesystem::path& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace kel::forge::cli
