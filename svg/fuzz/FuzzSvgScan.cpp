// Arbitrary bytes through the scanner, plain or compressed, cut into chunks of sizes taken
// from the input: the scan must end (no crash, no hang) and give the same events and status
// however the bytes are cut, on the fast paths or the plain one.

#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "SvgScanTrace.h"

using namespace kel::svg;

namespace {

std::string compress(const std::string& text, int windowBits) {
    z_stream z{};
    if (deflateInit2(&z, 6, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY) != Z_OK) std::abort();
    std::string out(deflateBound(&z, text.size()) + 32, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    z.avail_in = static_cast<uInt>(text.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    if (deflate(&z, Z_FINISH) != Z_STREAM_END) std::abort();
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    const std::uint8_t form = data[0] % 3;
    std::vector<std::size_t> chunks{std::size_t{data[1]} % 17 + 1, std::size_t{data[2]} + 1};
    std::string document(reinterpret_cast<const char*>(data) + 3, size - 3);
    if (form == 1) document = compress(document, 16 + 15);  // gzip
    if (form == 2) {
        document = compress(document, 15);  // zlib; the scanner takes 78 9C only
        if (document.size() < 2 || static_cast<std::uint8_t>(document[1]) != 0x9C) return 0;
    }
    const std::string whole =
        SvgScanTrace::withoutMessage(SvgScanTrace::scan(document, TraceForm::Events, {0}));
    const std::string cut = SvgScanTrace::withoutMessage(
        SvgScanTrace::scan(document, TraceForm::Events, chunks, nullptr, data[1] & 0x80));
    if (whole != cut) std::abort();
    SvgScanTrace::scan(document, TraceForm::Canonical, {1});
    return 0;
}
