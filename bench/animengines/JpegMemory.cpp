// animengines_jpeg_memory IN.jpg OUT.ppm: decodes one JPEG with the JPEG engine, serving its data
// requests from the file and writing its rows to a PPM file as they arrive, as djpeg -ppm reads
// and writes, so that jpeg-memory.sh can compare the peak memory of the two processes.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "animengines/JpegDecoder.h"

using namespace kel::animengines;

namespace {

struct FileClient {
    std::FILE* in = nullptr;
    std::uint32_t size = 0;
    std::FILE* out = nullptr;
    bool readFailed = false;
    unsigned finalKind = 0;

    static void callback(unsigned kind, EngineHandle handle, void* data) {
        auto* self = reinterpret_cast<FileClient*>(handle);
        switch (kind) {
            case JPEG_KEL_GET_SIZE:
                *static_cast<std::uint32_t*>(data) = self->size;
                break;
            case JPEG_KEL_GET_DATA: {
                // The engine asks only for bytes inside the size it was given.
                auto* request = static_cast<EngineDataRequest*>(data);
                if (std::fseek(self->in, static_cast<long>(request->offset), SEEK_SET) != 0 ||
                    std::fread(request->buffer, 1, request->count, self->in) != request->count) {
                    std::memset(request->buffer, 0, request->count);
                    self->readFailed = true;
                }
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
    client.in = std::fopen(argv[1], "rb");
    long size = -1;
    if (client.in != nullptr && std::fseek(client.in, 0, SEEK_END) == 0) size = std::ftell(client.in);
    if (size < 0 || size > long{UINT32_MAX}) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 1;
    }
    client.size = static_cast<std::uint32_t>(size);
    client.out = std::fopen(argv[2], "wb");
    if (client.out == nullptr) {
        std::fprintf(stderr, "cannot write %s\n", argv[2]);
        return 1;
    }
    jpgdec_decode(reinterpret_cast<EngineHandle>(&client), FileClient::callback);
    std::fclose(client.in);
    const bool written = std::fclose(client.out) == 0;
    if (client.finalKind != JPEG_KEL_DONE || client.readFailed || !written) {
        std::fprintf(stderr, "%s: the JPEG engine failed\n", argv[1]);
        return 1;
    }
    return 0;
}
