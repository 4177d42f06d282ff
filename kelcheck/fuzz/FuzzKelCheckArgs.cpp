// kelcheck's command line: the input split at NUL bytes into at most 16 words, run in a
// private folder of its own that holds two small Kel files, written afresh for every run. A
// word that names another folder (holds '/') is left out, so that nothing outside is read or
// written.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "kelcheck/KelCheckProgram.h"
#include "testsupport/FuzzCommandLine.h"
#include "testsupport/KelCorpus.h"

namespace {

std::vector<kel::testsupport::CorpusFile> g_files;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (!kel::testsupport::enterPrivateFolder("fuzz_kelcheck_args")) std::abort();
    for (const auto& file : kel::testsupport::corpus()) {
        if (file.bytes.size() > 4096) continue;
        g_files.push_back(file);
        if (g_files.size() == 2) break;
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    for (std::size_t i = 0; i < g_files.size(); ++i) {
        std::ofstream out(std::to_string(i + 1) + ".jiv", std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(g_files[i].bytes.data()),
                  static_cast<std::streamsize>(g_files[i].bytes.size()));
    }
    std::vector<std::string> words = kel::testsupport::fuzzWords("kelcheck", data, size);
    const std::vector<char*> argv = kel::testsupport::fuzzArgv(words);
    std::ostringstream out, err;
    kel::check::runKelCheck(static_cast<int>(words.size()), argv.data(), out, err);
    return 0;
}
