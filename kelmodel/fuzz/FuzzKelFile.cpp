// Parses arbitrary bytes as a Kel file; what parses is written, and what is
// written must read back and write again to the same bytes. The same holds
// for the file after the track passes.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "kelmodel/KelError.h"
#include "kelmodel/KelFile.h"

using namespace kel::model;

namespace {

// A class-1 content byte is a single value, which the writer's merged kind
// bits need not reproduce; everything else must.
bool sameFile(const KelBytes& a, const KelBytes& b, int contentClass) {
    if (a.size() != b.size()) return false;
    for (std::size_t index = 0; index < a.size(); ++index) {
        if (index == 11 && contentClass == 1) continue;
        if (a[index] != b[index]) return false;
    }
    return true;
}

// Writes the file; when that succeeds the bytes must read back to a file that
// writes the same bytes again.
void checkWrite(KelFile& file, KelFile::Prepare prepare) {
    KelBytes once;
    try {
        file.getData(once, prepare);
    } catch (const KelError&) {
        return;
    }
    KelFile again;
    again.parse(once);
    KelBytes twice;
    again.getData(twice, KelFile::Prepare::No);
    if (!sameFile(once, twice, again.contentClass)) __builtin_trap();
}

}  // namespace

// Every input that parses runs most of the model, so each run reports many
// features; at libFuzzer's default rare-feature threshold its scheduler then
// spends most of the time on bookkeeping. A lower threshold, placed before the
// caller's flags so that they still win, keeps runs an order of magnitude faster.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static std::vector<char*> arguments;
    static char threshold[] = "-entropic_feature_frequency_threshold=32";
    arguments.assign(*argv, *argv + *argc);
    arguments.insert(arguments.begin() + 1, threshold);
    arguments.push_back(nullptr);
    *argc = static_cast<int>(arguments.size() - 1);
    *argv = arguments.data();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    KelFile file;
    try {
        file.parse(KelByteSpan(data, size));
    } catch (const KelError&) {
        return 0;
    }
    KelFile prepared(file);
    checkWrite(file, KelFile::Prepare::No);
    checkWrite(prepared, KelFile::Prepare::Yes);
    return 0;
}
