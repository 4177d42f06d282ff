// A stand-in for the Wex project converter plug-in that answers as its input's first byte says:
// 'E' success with an empty output, 'O' success with a length far beyond its buffer, 'F' failure
// with a buffer handed out all the same, 'B' success with 70000 bytes; anything else is copied.
// Buffers still out are counted (outstandingBuffers). Built without Release as the plug-in that
// lacks an entry.

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

int g_outstanding = 0;

std::uint8_t* allocate(std::size_t bytes) {
    ++g_outstanding;
    return static_cast<std::uint8_t*>(std::calloc(bytes, 1));
}

int answer(const std::uint8_t* input, std::uint32_t length, std::uint8_t** output,
           std::uint32_t* outputLength) {
    const char mode = length > 0 ? static_cast<char>(input[0]) : 'C';
    switch (mode) {
        case 'E':
            *output = allocate(1);
            *outputLength = 0;
            return 0;
        case 'O':
            *output = allocate(4);
            *outputLength = 0xFFFFFFF0u;
            return 0;
        case 'F':
            *output = allocate(8);
            *outputLength = 8;
            return 5;
        case 'B':
            *output = allocate(70000);
            *outputLength = 70000;
            return 0;
        default:
            *output = allocate(length + 1);
            if (length > 0) std::memcpy(*output, input, length);
            *outputLength = length;
            return 0;
    }
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) int WPJBtoWEXB(const std::uint8_t* input, std::uint32_t length,
                                                      std::uint8_t** output, std::uint32_t* outputLength) {
    return answer(input, length, output, outputLength);
}

__attribute__((visibility("default"))) int WEXBtoWPJB(const std::uint8_t* input, std::uint32_t length,
                                                      std::uint8_t** output, std::uint32_t* outputLength) {
    return answer(input, length, output, outputLength);
}

#ifndef KEL_TEST_PLUGIN_WITHOUT_RELEASE
__attribute__((visibility("default"))) void Release(std::uint8_t* buffer) {
    --g_outstanding;
    std::free(buffer);
}
#endif

__attribute__((visibility("default"))) int outstandingBuffers() {
    return g_outstanding;
}

}  // extern "C"
