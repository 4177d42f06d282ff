/*
 * Converts between BMP or DIB bytes and the editor's 32-bit bitmaps, and keeps the image's palette
 * in step with both. Loading decodes the bytes, takes over the picture's size and palette and
 * hands the bitmap to the caller. Saving picks a depth from the number of palette entries, turns
 * the composite into indices or plain colours, encodes it and replaces the target file. The paths
 * share the palette and m_realized, the nearest-colour search built from it, which has to be
 * rebuilt after the entries change. Failures come back as false or an empty optional, with the
 * reason in m_lastError.
 */
#include "pixedit/PixeditImage.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <exception>
#include <string>
#include <system_error>
#include <unordered_map>
#include <utility>

#include "base/FileDescriptor.h"
#include "base/FileReplacement.h"
#include "base/InputFile.h"
#include "imagecodec/KelImage.h"

namespace kel::pixedit {

namespace {

using kel::raster::Bitmap32;
using kel::raster::ColorRef;

// The image codec's texts for a picture it cannot size and for memory it cannot get.
constexpr const char* kSizeInvalid =
    "DIB size is invalid or larger than this software is capable of handling";
constexpr const char* kOutOfMemory = "Out of memory";
constexpr const char* kNoPicture = "Bitmap holds no picture";
constexpr const char* kNoPalette = "Palette has no entries for the colour depth";

ColorRef colourOfEntry(const PaletteEntry& entry) {
    return kel::raster::rgb(entry.red, entry.green, entry.blue);
}

PaletteEntry entryOf(ColorRef colour) {
    return {kel::raster::redOf(colour), kel::raster::greenOf(colour), kel::raster::blueOf(colour), 0};
}

// 0x00RRGGBB, as the codec holds colours (the same word as a pixel).
std::uint32_t codecColourOf(const PaletteEntry& entry) {
    // The fourth byte of the entry is dropped: {0x12, 0x34, 0x56, 0} becomes 0x123456. The words
    // are widened before the shift so that no bits are lost.
    return (std::uint32_t{entry.red} << 16) | (std::uint32_t{entry.green} << 8) | entry.blue;
}

void setGrey(LogicalPalette& palette, int index, std::uint8_t value) {
    palette.entries[index] = {value, value, value, 0};
}

// What a save of target killed half way left beside it: a temporary ".<name>.XXXXXX" (six letters
// or digits), a regular file of this user that no running save holds (a save locks its temporary).
void removeSaveLeftovers(const std::filesystem::path& target) {
    // For a target a.bmp the prefix is ".a.bmp.", 7 characters, so a leftover's name has exactly
    // 13. The exact length keeps the temporaries of files with longer names out of the match.
    const std::string prefix = "." + target.filename().string() + ".";
    const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
    // With the error code, a folder that cannot be opened gives an empty range instead of an
    // exception, and the save goes on without the clean-up.
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        if (name.size() != prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0) continue;
        if (!std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(),
                         [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }))
            continue;
        // The file is opened so that the checks and the lock apply to one file, whatever happens
        // to its name meanwhile. O_NOFOLLOW refuses a link, and O_NONBLOCK keeps the open from
        // waiting on a pipe that happens to have such a name.
        const kel::base::FileDescriptor file(
            ::open(entry.path().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
        struct stat opened {};
        // The lock is tried last and without waiting: when it fails, a running save still holds
        // its temporary, and the file stays.
        if (!file.valid() || ::fstat(file.get(), &opened) != 0 || !S_ISREG(opened.st_mode) ||
            opened.st_uid != ::geteuid() || ::flock(file.get(), LOCK_EX | LOCK_NB) != 0)
            continue;
        // Only the file examined goes.
        struct stat named {};
        // unlink goes by name, and the name may have come to mean another file since the open.
        // Device and inode are therefore compared with those of the opened file first.
        if (::lstat(entry.path().c_str(), &named) == 0 && named.st_dev == opened.st_dev &&
            named.st_ino == opened.st_ino)
            ::unlink(entry.path().c_str());
    }
}

}  // namespace

// Builds the palette of a new image from newImageColours and then its colour search. The 2 and 4
// colour palettes start with white at index 0, the 16 colour ramp with black. Any other number
// means no palette, and colourDepth then keeps the value it had.
bool PixeditImage::MakeNewImagePalette() {
    for (PaletteEntry& entry : palette.entries) entry = {0xFF, 0xFF, 0xFF, 0xFF};
    palette.version = 0x300;
    switch (newImageColours) {
        case 2:
            setGrey(palette, 0, 255);
            setGrey(palette, 1, 0);
            palette.entryCount = 2;
            colourDepth = 1;
            break;
        case 4:
            setGrey(palette, 0, 255);
            setGrey(palette, 1, 192);
            setGrey(palette, 2, 128);
            setGrey(palette, 3, 0);
            palette.entryCount = 4;
            colourDepth = 2;
            break;
        case 16: {
            static constexpr std::uint8_t kRamp[16] = {0x00, 0x30, 0x50, 0x70, 0x88, 0x98, 0xA0, 0xA8,
                                                       0xB0, 0xB8, 0xC8, 0xD8, 0xE8, 0xF0, 0xF8, 0xFF};
            for (int i = 0; i < 16; ++i) setGrey(palette, i, kRamp[i]);
            palette.entryCount = 16;
            colourDepth = 4;
            break;
        }
        case 256: {
            static constexpr std::uint8_t kLevels8[8] = {0, 36, 73, 109, 146, 182, 219, 255};
            static constexpr std::uint8_t kLevels4[4] = {0, 85, 170, 255};
            // The index holds three bits of red, three of green and two of blue, from the top
            // down. For n = 227, n >> 5 is 7, (n >> 2) & 7 is 0 and n & 3 is 3, which gives {255,
            // 0, 255}.
            for (int n = 0; n < 256; ++n)
                palette.entries[n] = {kLevels8[n >> 5], kLevels8[(n >> 2) & 7], kLevels4[n & 3], 0};
            palette.entryCount = 256;
            colourDepth = 8;
            break;
        }
        default:
            palette.entryCount = 0;
            break;
    }
    return RealizeImagePalette();
}

// Rebuilds m_realized from the palette and has to run after a change to the entries, or the search
// answers with the old colours. An entry count outside 1 to 256 is set to 0, which stands for an
// image without a palette.
bool PixeditImage::RealizeImagePalette() {
    try {
        if (palette.entryCount >= 1 && palette.entryCount <= 256) {
            std::vector<ColorRef> colours;
            colours.reserve(palette.entryCount);
            for (int i = 0; i < palette.entryCount; ++i) colours.push_back(colourOfEntry(palette.entries[i]));
            m_realized = kel::raster::NearestColour(std::move(colours));
        } else {
            palette.entryCount = 0;
            m_realized = kel::raster::NearestColour();
        }
        return true;
    } catch (const std::exception&) {
        // The palette itself is left as it is; the search is emptied so that it does not go on
        // answering for earlier entries.
        m_realized = kel::raster::NearestColour();
        m_lastError = kOutOfMemory;
        return false;
    }
}

// The depth follows the entry count, not colourDepth: the four-grey palette has a colourDepth of 2
// but is saved at 4 bits. No entries, or more than 256, give 24 bits.
std::uint32_t PixeditImage::targetBits() const {
    const int count = palette.entryCount;
    if (count >= 1 && count <= 2) return 1;
    if (count >= 3 && count <= 16) return 4;
    if (count >= 17 && count <= 256) return 8;
    return 24;
}

std::optional<Bitmap32> PixeditImage::LoadBmpFile(const std::filesystem::path& path) {
    m_lastError.clear();
    std::vector<std::uint8_t> bytes;
    try {
        bytes = kel::base::readInputFile(path, kMaxBmpFileBytes);
    } catch (const kel::base::InputFileError& error) {
        // The path is named by the text shown around the reason.
        switch (error.kind()) {
            case kel::base::InputFileError::Kind::NotRegular:
                m_lastError = "it is not a regular file";
                break;
            case kel::base::InputFileError::Kind::TooLarge:
                m_lastError = "it is larger than " + std::to_string(kMaxBmpFileBytes) + " bytes";
                break;
            default:
                m_lastError = std::generic_category().message(error.error());
                break;
        }
        return std::nullopt;
    } catch (const std::exception& error) {
        m_lastError = error.what();
        return std::nullopt;
    }
    return install(true, bytes);
}

// Reads the reason from m_lastError, so it has to be called before another load or encode clears
// it.
std::string PixeditImage::loadFailureText(const std::filesystem::path& path) const {
    return "Cannot load " + path.string() + ": " + m_lastError;
}

// Takes the bytes without a BMP file header. A success replaces this image's width, height and
// palette just as loading a file does.
std::optional<Bitmap32> PixeditImage::BitmapFromDib(std::span<const std::uint8_t> dib) {
    m_lastError.clear();
    return install(false, dib);
}

// Decodes into a local picture, palette and bitmap first. The members are set only once the bitmap
// is filled, so bytes that fail to decode, or a bitmap that cannot be created, leave the former
// size and palette in place.
std::optional<Bitmap32> PixeditImage::install(bool bmpFile, std::span<const std::uint8_t> bytes) {
    using kel::imagecodec::KelImage;
    using kel::imagecodec::KelImageCodec;
    try {
        KelImage image(24, 0, 0);
        image.decode(bmpFile ? KelImageCodec::Bmp : KelImageCodec::Dib, bytes, {});
        if (image.width() == 0 || image.height() == 0) {
            m_lastError = kSizeInvalid;
            return std::nullopt;
        }
        const bool indexed = image.bitsPerPixel() <= 8;
        const std::span<const std::uint32_t> table = image.palette();
        LogicalPalette loaded;
        if (indexed) {
            // No index reaches past the 256th entry of a table.
            loaded.entryCount = static_cast<std::uint16_t>(std::min<std::size_t>(table.size(), 256));
            for (int i = 0; i < loaded.entryCount; ++i)
                loaded.entries[i] = {static_cast<std::uint8_t>(table[i] >> 16),
                                     static_cast<std::uint8_t>(table[i] >> 8),
                                     static_cast<std::uint8_t>(table[i]), 0};
        }

        Bitmap32 bitmap;
        if (!kel::raster::createBitmap32(bitmap, static_cast<std::int32_t>(image.width()),
                                         static_cast<std::int32_t>(image.height()))) {
            m_lastError = kOutOfMemory;
            return std::nullopt;
        }
        const std::span<const std::uint32_t> pixels = image.pixels();
        const std::uint32_t columns = image.width();
        for (std::uint32_t y = 0; y < image.height(); ++y) {
            // The codec's pixels lie row after row without padding, while the bitmap's rows are
            // reached through pixelRow, so nothing here depends on how Bitmap32 arranges them.
            std::uint32_t* row = kel::raster::pixelRow(bitmap, static_cast<std::int32_t>(y));
            const std::uint32_t* source = pixels.data() + std::size_t{y} * columns;
            if (indexed) {
                // An index past the table shows black.
                for (std::uint32_t x = 0; x < columns; ++x)
                    row[x] = source[x] < table.size() ? table[source[x]] & 0xFFFFFF : 0;
            } else {
                for (std::uint32_t x = 0; x < columns; ++x) row[x] = source[x] & 0xFFFFFF;
            }
        }

        width = static_cast<std::int32_t>(image.width());
        height = static_cast<std::int32_t>(image.height());
        palette = loaded;
        if (!RealizeImagePalette()) return std::nullopt;
        return bitmap;
    } catch (const std::exception& error) {
        m_lastError = error.what();
    } catch (...) {
        m_lastError = kOutOfMemory;
    }
    return std::nullopt;
}

// Gives the image's most used colours exact entries, at the cost of entries the image does not use
// and then of its least used colours. With {white, black} and an image of 50 red, 30 white and 10
// black pixels, no slot is free, black gives up slot 1 and the result is {white, red}. The entry
// count stays the same. The caller has to realize the palette afterwards.
void PixeditImage::reconcilePalette(const Bitmap32& composite) {
    const int count = palette.entryCount;
    // Every colour of the image with its count.
    std::unordered_map<ColorRef, std::uint64_t> counts;
    for (std::int32_t y = 0; y < composite.height(); ++y) {
        const std::uint32_t* row = kel::raster::pixelRow(composite, y);
        for (std::int32_t x = 0; x < composite.width(); ++x)
            ++counts[kel::raster::colourOf(row[x] & 0xFFFFFF)];
    }
    // Palette colour to index, the lowest index for a colour held twice.
    std::unordered_map<ColorRef, int> indexOf;
    for (int i = 0; i < count; ++i) indexOf.emplace(colourOfEntry(palette.entries[i]), i);

    // Most used first; equal counts by colour, so that a save repeats.
    std::vector<std::pair<ColorRef, std::uint64_t>> sorted(counts.begin(), counts.end());
    std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) {
        return a.second != b.second ? a.second > b.second : a.first < b.first;
    });

    bool searchFree = true;
    int freeSlot = count - 1;  // slots above it hold colours of the image
    std::size_t end = sorted.size();
    // The front walks from the most used colour down while end moves up from the least used.
    // Colours at or past end have been passed over as donors and get no slot of their own, so the
    // two meet and the loop ends.
    for (std::size_t front = 0; front < end; ++front) {
        const ColorRef colour = sorted[front].first;
        if (indexOf.contains(colour)) continue;
        int slot = -1;
        // Free slots are taken from the highest index down. With {white, black, blue} and an image
        // of red and white, red goes into slot 2, because blue does not occur in the image.
        if (searchFree) {
            while (freeSlot >= 0 && counts.contains(colourOfEntry(palette.entries[freeSlot]))) --freeSlot;
            if (freeSlot >= 0)
                slot = freeSlot--;
            else
                searchFree = false;
        }
        // No free slot left: the least used colour that holds one gives it up.
        while (slot < 0 && end > front + 1) {
            --end;
            if (const auto donor = indexOf.find(sorted[end].first); donor != indexOf.end()) {
                slot = donor->second;
                indexOf.erase(donor);
            }
        }
        if (slot < 0) break;
        const ColorRef old = colourOfEntry(palette.entries[slot]);
        // Two entries can hold the same colour while the map knows the lower index. Overwriting
        // the higher one must leave the mapping alone, hence the comparison with the slot.
        if (const auto held = indexOf.find(old); held != indexOf.end() && held->second == slot)
            indexOf.erase(held);
        palette.entries[slot] = entryOf(colour);
        indexOf[colour] = slot;
    }
}

// Fills pixels, which must have room for width times height values, with colours above 8 bits and
// with palette indices otherwise. The colour table is written in the indexed case and left
// untouched in the other.
bool PixeditImage::quantizeInto(const Bitmap32& composite, std::uint32_t bits,
                                std::span<std::uint32_t> pixels, std::vector<std::uint32_t>& colours) {
    const auto width = static_cast<std::uint32_t>(composite.width());
    const auto height = static_cast<std::uint32_t>(composite.height());
    if (bits > 8) {
        for (std::uint32_t y = 0; y < height; ++y) {
            const std::uint32_t* row = kel::raster::pixelRow(composite, static_cast<std::int32_t>(y));
            std::uint32_t* out = pixels.data() + std::size_t{y} * width;
            for (std::uint32_t x = 0; x < width; ++x) out[x] = row[x] & 0xFFFFFF;
        }
        return true;
    }
    if (palette.entryCount == 0) {
        m_lastError = kNoPalette;
        return false;
    }
    // The entries changed here stay in the image's palette after the save. Realizing comes second
    // so that the search runs over the new entries.
    if (flexibility != 0) reconcilePalette(composite);
    if (!RealizeImagePalette()) return false;
    // The table has the full size for the depth, and slots past the palette stay black: 5 entries
    // at 4 bits leave 11 of the 16 at 0.
    colours.assign(std::size_t{1} << bits, 0);
    const int entries = std::min<int>(palette.entryCount, static_cast<int>(colours.size()));
    for (int i = 0; i < entries; ++i) colours[i] = codecColourOf(palette.entries[i]);
    // An index that the depth cannot hold is the nearest entry it can.
    kel::raster::NearestColour lowEntries;
    // EncodeBmp picks a depth that holds the whole palette, so this concerns a depth passed to
    // QuantizeImage. For 256 entries at 4 bits the search covers the first 16, and no index passes
    // 15.
    const bool fits = palette.entryCount <= static_cast<int>(colours.size());
    if (!fits)
        lowEntries = kel::raster::NearestColour(
            {m_realized.palette().begin(), m_realized.palette().begin() + entries});
    kel::raster::NearestColour& nearest = fits ? m_realized : lowEntries;
    for (std::uint32_t y = 0; y < height; ++y) {
        const std::uint32_t* row = kel::raster::pixelRow(composite, static_cast<std::int32_t>(y));
        std::uint32_t* out = pixels.data() + std::size_t{y} * width;
        for (std::uint32_t x = 0; x < width; ++x)
            out[x] = static_cast<std::uint32_t>(nearest.indexOf(kel::raster::colourOf(row[x] & 0xFFFFFF)));
    }
    return true;
}

bool PixeditImage::checkQuantizable(const Bitmap32& composite, std::uint32_t bits) {
    if (!kel::raster::isBitmap32(composite)) {
        m_lastError = kNoPicture;
        return false;
    }
    if (bits != 1 && bits != 2 && bits != 4 && bits != 8 && bits != 24) {
        m_lastError = "DIB bit count is not supported";
        return false;
    }
    return true;
}

std::optional<PixeditImage::Quantized> PixeditImage::QuantizeImage(const Bitmap32& composite,
                                                                   std::uint32_t bits) {
    if (!checkQuantizable(composite, bits)) return std::nullopt;
    try {
        Quantized result;
        result.bits = bits;
        result.width = static_cast<std::uint32_t>(composite.width());
        result.height = static_cast<std::uint32_t>(composite.height());
        // The product is taken in size_t, since 70000 x 70000 would not fit in 32 bits.
        result.pixels.resize(std::size_t{result.width} * result.height);
        if (!quantizeInto(composite, bits, result.pixels, result.colours)) return std::nullopt;
        return result;
    } catch (const std::exception&) {
        m_lastError = kOutOfMemory;
    }
    return std::nullopt;
}

std::optional<std::vector<std::uint8_t>> PixeditImage::EncodeBmp(const Bitmap32& composite) {
    m_lastError.clear();
    const std::uint32_t bits = targetBits();
    if (!checkQuantizable(composite, bits)) return std::nullopt;
    try {
        // The indices or colours go straight into the codec's picture.
        kel::imagecodec::KelImage image(bits, static_cast<std::uint32_t>(composite.width()),
                                        static_cast<std::uint32_t>(composite.height()));
        std::vector<std::uint32_t> colours;
        if (!quantizeInto(composite, bits, image.mutablePixels(), colours)) return std::nullopt;
        image.setPalette(std::move(colours));
        std::vector<std::uint8_t> bytes;
        if (image.encode(kel::imagecodec::KelImageCodec::Bmp, bytes, {}) != 0) {
            m_lastError = kNoPicture;
            return std::nullopt;
        }
        return bytes;
    } catch (const std::exception& error) {
        m_lastError = error.what();
    }
    return std::nullopt;
}

// The picture is encoded completely before the disk is touched, so a failure up to there leaves
// the old file as it was.
bool PixeditImage::SaveBmpFile(const std::filesystem::path& path, const Bitmap32& composite) {
    std::optional<std::vector<std::uint8_t>> bytes = EncodeBmp(composite);
    if (!bytes) return false;
    try {
        // A link is followed: the file it names is replaced, and keeps its mode.
        std::filesystem::path target = path;
        // canonical throws when the link leads to a file that does not exist, and the save then
        // fails with that reason.
        if (std::filesystem::is_symlink(target)) target = std::filesystem::canonical(target);
        struct stat old {};
        const bool exists = ::stat(target.c_str(), &old) == 0;
        kel::base::FileReplaceOptions options;
        options.hidden = true;
        options.removeOnSignal = true;
        // The lock set here is what removeSaveLeftovers of another save tests. Its result is not
        // looked at, so a file system without locks does not stop the save.
        options.prepare = [&](int file) {
            const mode_t mode = exists ? (old.st_mode & 07777) : 0644;
            if (::fchmod(file, mode) != 0) throw std::system_error(errno, std::generic_category());
            // Another editor's save of the file leaves it alone until it is renamed.
            ::flock(file, LOCK_EX | LOCK_NB);
        };
        // Runs before replaceFile, when this save has no temporary of its own yet.
        removeSaveLeftovers(target);
        kel::base::replaceFile(target, *bytes, options);
        return true;
    } catch (const std::exception& error) {
        m_lastError = error.what();
    }
    return false;
}

}  // namespace kel::pixedit
