// Arbitrary bytes through both UTF-8 decoders, against the suite's own UTF-8 reader:
// what a decoder accepts reads the same there, and a refusal means the reader finds an
// ill-formed sequence (or a character a byte cannot hold).

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "SvgString.h"
#include "base/TextConversion.h"

using namespace kel::svg;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Up to the first terminator, as the decoders read.
    std::size_t length = 0;
    while (length < size && data[length] != 0) ++length;
    std::string bytes(reinterpret_cast<const char*>(data), length);
    std::vector<SvgChar> wide(length + 2);
    std::int64_t n = svgUtf8ToWide(wide.data(), bytes.data(), bytes.size(), wide.size());
    std::u16string reference = kel::base::utf8ToUtf16(bytes);
    if (n >= 0) {
        std::u16string ours(wide.data(), static_cast<std::size_t>(n));
        // A sequence cut at the end is dropped by the decoder and replaced by the reader.
        if (reference.compare(0, ours.size(), ours) != 0) std::abort();
        for (std::size_t i = ours.size(); i < reference.size(); ++i)
            if (reference[i] != u'\uFFFD') std::abort();
    } else {
        if (reference.find(u'\uFFFD') == std::u16string::npos) std::abort();
    }
    std::vector<char> latin(length + 2);
    std::int64_t m = svgUtf8ToLatin1(latin.data(), bytes.data(), bytes.size(), latin.size());
    if (m >= 0 && n >= 0) {
        for (std::int64_t i = 0; i < m; ++i)
            if (static_cast<unsigned char>(latin[static_cast<std::size_t>(i)]) !=
                wide[static_cast<std::size_t>(i)])
                std::abort();
    }
    if (m >= 0 && n < 0) std::abort();
    return 0;
}
