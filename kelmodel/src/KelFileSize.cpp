/*
 * Compares a file's real size with the size its first eight bytes declare, and separately turns a
 * failed parse into a message. Both paths go through kelFileBound, so input that doesn't start
 * with a "ludo" head passes without complaint here.
 */
#include "kelmodel/KelFileSize.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "kelmodel/KelBytes.h"
#include "kelmodel/KelFile.h"

namespace kel::model {

namespace {

constexpr std::size_t kFileSizeLengthEnd = 8;

}  // namespace

std::optional<std::uint64_t> kelFileBound(std::span<const std::uint8_t> head) {
    if (head.size() < kFileSizeLengthEnd || !kelbytes::idEquals(head, 0, "ludo")) return std::nullopt;
    // The sum is made in 64 bits, so a declared length of 0xFFFFFFFF can't wrap; a length of 100
    // gives 108 plus the trailing allowance.
    return kFileSizeLengthEnd + std::uint64_t{kelbytes::readBe32(head, 4)} + kKelTrailingBytes;
}

void checkKelFileSize(const base::InputFile& input, const std::filesystem::path& path) {
    std::uint8_t head[kFileSizeLengthEnd];
    ssize_t got;
    // A signal can interrupt the read before it delivers anything, so only EINTR repeats it.
    do {
        got = ::pread(input.file.get(), head, sizeof head, 0);
    } while (got < 0 && errno == EINTR);
    if (got < 0)
        throw base::InputFileError(base::InputFileError::Kind::Read, errno, path,
                                   "'" + path.string() + "': " + std::strerror(errno));
    // A short read leaves fewer than eight bytes in the span, which yields no bound.
    const auto bound = kelFileBound(std::span<const std::uint8_t>(head, static_cast<std::size_t>(got)));
    if (!bound || input.status.st_size < 0) return;
    const auto size = static_cast<std::uint64_t>(input.status.st_size);
    if (size > *bound)
        throw base::InputFileError(base::InputFileError::Kind::TooLarge, EFBIG, path,
                                   "'" + path.string() + "' is larger than its Kel header declares (" +
                                       std::to_string(*bound) + " bytes)");
    if (size > kMaxKelFileBytes)
        throw base::InputFileError(
            base::InputFileError::Kind::TooLarge, EFBIG, path,
            "'" + path.string() + "' is larger than " + std::to_string(kMaxKelFileBytes) + " bytes");
}

std::string kelFileFault(std::span<const std::uint8_t> bytes) {
    // An empty result means either no "ludo" head or a clean parse.
    if (!kelFileBound(bytes)) return {};
    try {
        KelFile file;
        file.parse(bytes);
    } catch (const std::exception& error) {
        return error.what();
    }
    return {};
}

}  // namespace kel::model
