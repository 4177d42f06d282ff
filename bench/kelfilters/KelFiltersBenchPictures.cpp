// A minute-long picture show for compare-pictures.sh: a version 5.30 Kel file with the given
// PNG picture every 2 s, centred on the screen (explicit pixel positions are not needed), and
// a picture control at 60 s that keeps the last one showing to the end.
//
//   kelfilters_bench_pictures PICTURE.png SHOW.jiv

#include <cstdio>
#include <fstream>
#include <iterator>

#include "kelmodel/KelBytes.h"
#include "testsupport/KelFixture.h"

namespace {

constexpr int kPng = 2;
constexpr std::uint32_t kShowMs = 60000;
constexpr std::uint32_t kEveryMs = 2000;

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: kelfilters_bench_pictures PICTURE.png SHOW.jiv\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    const kel::model::KelBytes picture{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (!in || picture.empty()) {
        std::fprintf(stderr, "kelfilters_bench_pictures: cannot read %s\n", argv[1]);
        return 1;
    }
    auto show = kel::testsupport::KelFixture::placed(5, 30);
    for (std::uint32_t time = 0; time < kShowMs; time += kEveryMs) show.pictureAt(time, kPng, picture, 2, 2);
    show.pictureControlAt(kShowMs, 1);
    const auto bytes = show.bytes();
    std::ofstream out(argv[2], std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        std::fprintf(stderr, "kelfilters_bench_pictures: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
