// Writes and reads large workspace files for bench/kelforge/compare.sh.
//   kelforge_workspace_bench make <file> <megabytes>   a workspace of wave and picture data
//   kelforge_workspace_bench rewrite <in> <out>        reads a workspace and writes it again
//   kelforge_workspace_bench rewrite-copy <in> <out>   the same, copying every byte on reading

#include <fcntl.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <span>
#include <string>

#include "kelforge/KelDataAudio.h"
#include "kelforge/KelDataPicture.h"
#include "kelforge/KelWorkspaceFile.h"

using namespace kel::forge;

namespace {

bool writeFile(const char* path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

int make(const char* path, long megabytes) {
    KelWorkspace workspace;
    const std::size_t total = static_cast<std::size_t>(megabytes) << 20;
    constexpr std::size_t kWave = 4 << 20;
    constexpr std::size_t kPicture = 1 << 20;
    std::uint32_t id = 1;
    for (std::size_t held = 0; held < total; ++id) {
        auto entry = std::make_unique<KelResourceInfo>();
        entry->id = id;
        entry->name = "resource " + std::to_string(id);
        if (id % 2) {
            auto audio = std::make_unique<KelDataAudio>();
            audio->format = 6;
            audio->rate = 32000;
            audio->blockAlign = 512;
            audio->encoded.assign(kWave, static_cast<std::uint8_t>(id));
            held += kWave;
            entry->data = std::move(audio);
        } else {
            auto picture = std::make_unique<KelDataPicture>();
            Bytes bmp(kPicture, static_cast<std::uint8_t>(id));
            bmp[0] = 'B';
            bmp[1] = 'M';
            picture->setEncoded(std::move(bmp), KelDataPicture::kFormatBmp);
            held += kPicture;
            entry->data = std::move(picture);
        }
        workspace.pool.emplace(entry->id, std::move(entry));
    }
    return writeFile(path, KelWorkspaceFile::write(workspace)) ? 0 : 1;
}

enum class Reading { Shared, Copied };

int rewrite(const char* in, const char* out, Reading reading) {
    // The file is read into one buffer and written by the model's file writer. Shared, the
    // data objects keep referring to that buffer; copied, they fill buffers of their own (the
    // plain path).
    KelWorkspace workspace;
    KelMakerRegistry registry;
    if (reading == Reading::Shared) {
        KelWorkspaceFile::readFile(in, workspace, registry);
    } else {
        const auto file = kel::base::SharedBytes::readFile(in, std::uint64_t{1} << 33);
        KelWorkspaceFile::read(file.span(), workspace, registry);
    }
    const kel::base::FileDescriptor file(::open(out, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (!file.valid()) return 1;
    KelWorkspaceFile::write(workspace, file);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "make") == 0) return make(argv[2], std::stol(argv[3]));
    if (argc == 4 && std::strcmp(argv[1], "rewrite") == 0) return rewrite(argv[2], argv[3], Reading::Shared);
    if (argc == 4 && std::strcmp(argv[1], "rewrite-copy") == 0)
        return rewrite(argv[2], argv[3], Reading::Copied);
    std::fprintf(stderr, "usage: kelforge_workspace_bench make <file> <MB> | rewrite[-copy] <in> <out>\n");
    return 2;
}
