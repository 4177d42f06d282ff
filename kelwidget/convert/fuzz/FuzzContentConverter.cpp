// Arbitrary bytes as a file: recognised and converted into a new temporary Kel file. Each run
// ends with a result code or a runtime error, and a failure leaves no file of ours behind.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "kelconvert/KelContentConverter.h"

namespace {

// The input file and the temporary folder, private to this process.
struct Scratch {
    Scratch() {
        std::string name = (std::filesystem::temp_directory_path() / "fuzz-kelconvert-XXXXXX").string();
        if (::mkdtemp(name.data()) == nullptr) std::abort();
        folder = name;
        input = folder / "input";
        ::setenv("TMPDIR", folder.c_str(), 1);
    }
    ~Scratch() {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    // The kel*.jiv files in the per-user folder.
    std::size_t converted() const {
        std::size_t count = 0;
        std::error_code ignored;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder, ignored)) {
            const std::string name = entry.path().filename().string();
            if (name.starts_with("kel") && name.ends_with(".jiv")) ++count;
        }
        return count;
    }
    std::filesystem::path folder, input;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Scratch scratch;
    {
        std::ofstream out(scratch.input, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    kel::widget::KelContentConverter converter(scratch.input.string());
    std::string output;
    kel::widget::KelConvertResult result = kel::widget::ConvertUnknownKind;
    try {
        result = converter.convert(output);
    } catch (const std::runtime_error&) {
        // Malformed content: the caller shows the text.
        if (!output.empty()) std::abort();
    }
    if (result == kel::widget::ConvertOk) {
        if (output.empty() || !std::filesystem::is_regular_file(output)) std::abort();
        std::filesystem::remove(output);
    } else if (!output.empty()) {
        std::abort();
    }
    if (scratch.converted() != 0) std::abort();
    return 0;
}
