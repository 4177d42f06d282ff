// Writes the seeds of fuzz_mp4: one-track MP4, M4A and 3GP files made by ffmpeg.
// Usage: seeds_mp4 <folder>

#include <cstdio>
#include <filesystem>
#include <optional>

#include "MediaFiles.h"
#include "testsupport/SeedFiles.h"

// Makes four kinds of file, each with faststart off and on, so up to eight seeds. There are no
// built ones to fall back on, so making none is an error, while a single success is enough.
int main(int argc, char** argv) {
    const std::optional<std::filesystem::path> seeds = kel::testsupport::seedFolder(argc, argv);
    if (!seeds) return 2;
    const std::filesystem::path& folder = *seeds;
    struct Made {
        const char* extension;
        const char* kind;
    };
    const Made files[] = {{"m4a", "mp4a"}, {"3gp", "s263"}, {"mp4", "mp4v"}, {"mp4", "tx3g"}};
    int made = 0;
    for (const Made& file : files) {
        for (bool faststart : {false, true}) {
            if (!syntaxtest::makeBoxFile(folder, file.extension, file.kind, faststart).empty()) ++made;
        }
    }
    std::error_code ignored;
    // Keeps the caption text from staying among the seeds; it does no harm when the file is
    // absent.
    std::filesystem::remove(folder / "caption.srt", ignored);
    if (made == 0) {
        std::fprintf(stderr, "seeds_mp4: ffmpeg made no file\n");
        return 1;
    }
    return 0;
}
