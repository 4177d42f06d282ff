// kelconvert IN [OUT.jiv]: converts a file as the player control does before playing it. Prints
// the recognised kind, the result code and the path written (a new temporary "kel*.jiv" file
// when OUT is not given), or "ERROR: TEXT" when the content is malformed. A failure code is
// followed by what was wrong in words on standard error. Exits 0 only for a written file.

#include <exception>
#include <iostream>
#include <new>
#include <string>
#include <string_view>

#include "base/LargePages.h"
#include "kelconvert/KelContentConverter.h"

namespace {

constexpr const char* kUsage = "usage: kelconvert IN [OUT.jiv]\n";

}  // namespace

int main(int argc, char** argv) {
    kel::base::keepFreedMemory();
    for (int i = 1; i < argc; ++i) {
        if (std::string_view(argv[i]) == "--help") {
            std::cout << kUsage;
            return 0;
        }
    }
    if (argc < 2 || argc > 3) {
        std::cerr << kUsage;
        return 2;
    }
    try {
        kel::widget::KelContentConverter converter(argv[1]);
        std::cout << "kind " << converter.kind() << "\n";
        std::string output = argc == 3 ? argv[2] : "";
        const kel::widget::KelConvertResult result = converter.convert(output);
        std::cout << "result " << result << "\n";
        if (result != kel::widget::ConvertOk) {
            if (!converter.message().empty()) std::cerr << "kelconvert: " << converter.message() << "\n";
            return 1;
        }
        std::cout << output << "\n";
        return 0;
    } catch (const std::bad_alloc&) {
        std::cout << "result " << kel::widget::ConvertOutOfMemory << "\n";
        std::cerr << "kelconvert: out of memory while converting '" << argv[1] << "'\n";
        return 1;
    } catch (const std::exception& error) {
        std::cout << "ERROR: " << error.what() << "\n";
        return 1;
    }
}
