// The Wex project converter plug-in (libvirozezuvezo21.so): a Wex project is the 20-byte project
// signature followed by the Wex animation it holds. WPJBtoWEXB takes the animation out of a
// project, WEXBtoWPJB puts an animation into one; each hands back a buffer of its own that the
// caller returns with Release. 0 is success.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace {

constexpr std::string_view kProjectSignature =
    "\x13"
    "Belvaro Wex Project";
// Our answer for every project and animation above this: a handset animation is far smaller.
constexpr std::uint64_t kMaxBytes = std::uint64_t{64} << 20;

int handBack(const std::uint8_t* bytes, std::uint64_t length, const std::uint8_t* head,
             std::size_t headLength, std::uint8_t** output, std::uint32_t* outputLength) {
    const std::uint64_t total = headLength + length;
    if (total == 0 || total > kMaxBytes) return 2;
    auto* buffer = static_cast<std::uint8_t*>(std::malloc(total));
    if (buffer == nullptr) return 3;
    if (headLength != 0) std::memcpy(buffer, head, headLength);
    if (length != 0) std::memcpy(buffer + headLength, bytes, length);
    *output = buffer;
    *outputLength = static_cast<std::uint32_t>(total);
    return 0;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) int WPJBtoWEXB(const std::uint8_t* project, std::uint32_t length,
                                                      std::uint8_t** output, std::uint32_t* outputLength) {
    if (output == nullptr || outputLength == nullptr) return 1;
    *output = nullptr;
    *outputLength = 0;
    if (project == nullptr || length < kProjectSignature.size() ||
        std::memcmp(project, kProjectSignature.data(), kProjectSignature.size()) != 0)
        return 1;
    return handBack(project + kProjectSignature.size(), length - kProjectSignature.size(), nullptr, 0, output,
                    outputLength);
}

__attribute__((visibility("default"))) int WEXBtoWPJB(const std::uint8_t* wex, std::uint32_t length,
                                                      std::uint8_t** output, std::uint32_t* outputLength) {
    if (output == nullptr || outputLength == nullptr) return 1;
    *output = nullptr;
    *outputLength = 0;
    if (wex == nullptr || length == 0) return 1;
    return handBack(wex, length, reinterpret_cast<const std::uint8_t*>(kProjectSignature.data()),
                    kProjectSignature.size(), output, outputLength);
}

__attribute__((visibility("default"))) void Release(std::uint8_t* buffer) {
    std::free(buffer);
}

}  // extern "C"
