// jpeg-memory IN.jpg OUT.ppm: decodes one JPEG with the JPEG engine and writes its rows to a PPM
// file as they arrive, as djpeg -ppm does, so that jpeg-memory.sh can compare the peak memory of
// the two processes. The input is read whole, as a client of the engine holds it.
#include <cstdio>
#include <cstring>
#include <vector>

#include "animengines/JpegDecoder.h"

using namespace kel::animengines;

namespace {

struct FileClient {
    std::vector<std::uint8_t> input;
    std::FILE* out = nullptr;
    unsigned finalKind = 0;

    static void callback(unsigned kind, EngineHandle handle, void* data) {
        auto* self = reinterpret_cast<FileClient*>(handle);
        switch (kind) {
            case JPEG_KEL_GET_SIZE:
                *static_cast<std::uint32_t*>(data) = static_cast<std::uint32_t>(self->input.size());
                break;
            case JPEG_KEL_GET_DATA: {
                auto* request = static_cast<EngineDataRequest*>(data);
                if (request->offset >= self->input.size()) break;
                const std::size_t count =
                    std::min<std::size_t>(request->count, self->input.size() - request->offset);
                std::memcpy(request->buffer, self->input.data() + request->offset, count);
                break;
            }
            case JPEG_KEL_PUT_DATA: {
                const auto* output = static_cast<EngineOutput*>(data);
                std::fwrite(output->data, 1, output->length, self->out);
                break;
            }
            case JPEG_KEL_DONE:
            case JPEG_KEL_ABORT:
            case JPEG_KEL_FAIL:
                self->finalKind = kind;
                break;
            default:
                break;
        }
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s IN.jpg OUT.ppm\n", argv[0]);
        return 2;
    }
    FileClient client;
    std::FILE* in = std::fopen(argv[1], "rb");
    if (in == nullptr) {
        std::fprintf(stderr, "cannot open %s\n", argv[1]);
        return 1;
    }
    std::uint8_t buffer[65536];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, in)) > 0;)
        client.input.insert(client.input.end(), buffer, buffer + n);
    std::fclose(in);
    client.out = std::fopen(argv[2], "wb");
    if (client.out == nullptr) {
        std::fprintf(stderr, "cannot write %s\n", argv[2]);
        return 1;
    }
    jpgdec_decode(reinterpret_cast<EngineHandle>(&client), FileClient::callback);
    const bool written = std::fclose(client.out) == 0;
    if (client.finalKind != JPEG_KEL_DONE || !written) {
        std::fprintf(stderr, "%s: the JPEG engine failed\n", argv[1]);
        return 1;
    }
    return 0;
}
