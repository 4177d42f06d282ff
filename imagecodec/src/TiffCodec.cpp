// Code 5 over libtiff's client interface on memory. Each open gets its own error and warning
// handlers, which only record the message: libtiff always returns, and the failure is thrown
// afterwards. No allocation libtiff makes for one file exceeds what a picture of the largest size
// needs, so a damaged table size fails instead of allocating gigabytes.

#include <tiffio.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <type_traits>

#include "CodecErrors.h"
#include "ImageCodecs.h"
#include "RgbRows.h"
#include "base/DynamicLibrary.h"

namespace kel::imagecodec::detail {

namespace {

// libtiff, loaded when the first TIFF picture is opened, so that a program that reads and writes
// no TIFF does not load it and its codecs' libraries at start.
struct TiffLibrary {
    decltype(&::TIFFClientOpenExt) TIFFClientOpenExt = nullptr;
    decltype(&::TIFFClose) TIFFClose = nullptr;
    decltype(&::TIFFDefaultStripSize) TIFFDefaultStripSize = nullptr;
    decltype(&::TIFFGetField) TIFFGetField = nullptr;
    decltype(&::TIFFGetVersion) TIFFGetVersion = nullptr;
    decltype(&::TIFFOpenOptionsAlloc) TIFFOpenOptionsAlloc = nullptr;
    decltype(&::TIFFOpenOptionsFree) TIFFOpenOptionsFree = nullptr;
    decltype(&::TIFFOpenOptionsSetErrorHandlerExtR) TIFFOpenOptionsSetErrorHandlerExtR = nullptr;
    decltype(&::TIFFOpenOptionsSetMaxSingleMemAlloc) TIFFOpenOptionsSetMaxSingleMemAlloc = nullptr;
    decltype(&::TIFFOpenOptionsSetWarningHandlerExtR) TIFFOpenOptionsSetWarningHandlerExtR = nullptr;
    decltype(&::TIFFRGBAImageBegin) TIFFRGBAImageBegin = nullptr;
    decltype(&::TIFFRGBAImageEnd) TIFFRGBAImageEnd = nullptr;
    decltype(&::TIFFRGBAImageGet) TIFFRGBAImageGet = nullptr;
    decltype(&::TIFFRGBAImageOK) TIFFRGBAImageOK = nullptr;
    decltype(&::TIFFSetField) TIFFSetField = nullptr;
    decltype(&::TIFFWriteRawStrip) TIFFWriteRawStrip = nullptr;
};

// The entries, or null when libtiff cannot be loaded; once a picture is open, never null.
const TiffLibrary* tiffLibrary() {
    static const TiffLibrary* const loaded = []() -> const TiffLibrary* {
        // libtiff's one shared-object name, in the folder the build found it in.
        static const base::DynamicLibrary* const library =
            base::DynamicLibrary::load(std::filesystem::path(KEL_TIFF_LIBDIR) / "libtiff.so.6").release();
        if (library == nullptr) return nullptr;
        static TiffLibrary calls{};
        auto find = [](auto& call, const char* name) {
            call = library->entry<std::remove_pointer_t<std::remove_reference_t<decltype(call)>>>(name);
            return call != nullptr;
        };
        return find(calls.TIFFClientOpenExt, "TIFFClientOpenExt") && find(calls.TIFFClose, "TIFFClose") &&
                       find(calls.TIFFDefaultStripSize, "TIFFDefaultStripSize") &&
                       find(calls.TIFFGetField, "TIFFGetField") &&
                       find(calls.TIFFGetVersion, "TIFFGetVersion") &&
                       find(calls.TIFFOpenOptionsAlloc, "TIFFOpenOptionsAlloc") &&
                       find(calls.TIFFOpenOptionsFree, "TIFFOpenOptionsFree") &&
                       find(calls.TIFFOpenOptionsSetErrorHandlerExtR, "TIFFOpenOptionsSetErrorHandlerExtR") &&
                       find(calls.TIFFOpenOptionsSetMaxSingleMemAlloc,
                            "TIFFOpenOptionsSetMaxSingleMemAlloc") &&
                       find(calls.TIFFOpenOptionsSetWarningHandlerExtR,
                            "TIFFOpenOptionsSetWarningHandlerExtR") &&
                       find(calls.TIFFRGBAImageBegin, "TIFFRGBAImageBegin") &&
                       find(calls.TIFFRGBAImageEnd, "TIFFRGBAImageEnd") &&
                       find(calls.TIFFRGBAImageGet, "TIFFRGBAImageGet") &&
                       find(calls.TIFFRGBAImageOK, "TIFFRGBAImageOK") &&
                       find(calls.TIFFSetField, "TIFFSetField") &&
                       find(calls.TIFFWriteRawStrip, "TIFFWriteRawStrip")
                   ? &calls
                   : nullptr;
    }();
    return loaded;
}

// The largest buffer one libtiff allocation may take: a picture of the largest size at up to
// 8 bytes a pixel (16-bit samples with alpha).
constexpr tmsize_t kMaxTiffAllocation = static_cast<tmsize_t>(kMaxImagePixels * 8);

struct TiffMemory {
    const std::uint8_t* data = nullptr;  // reading
    // Writing: the file's bytes are out's first `size`; out may hold more (its bytes from an earlier
    // file, so that a vector used again needs no fresh memory); they go when the file is closed.
    std::vector<std::uint8_t>* out = nullptr;
    std::uint64_t size = 0;
    std::uint64_t position = 0;
    // A strip that the write procedure makes from colours where it lands: libtiff hands a raw strip
    // to the write procedure as given, so the strip's colours, handed to libtiff in the place of its
    // bytes (fewer than the colours' own), stand for them.
    const std::uint32_t* stripColours = nullptr;
    std::size_t stripPixels = 0;
    std::string error;  // the first error libtiff reported
    bool failed = false;
};

int recordError(TIFF*, void* user, const char*, const char* format, va_list arguments) {
    auto* memory = static_cast<TiffMemory*>(user);
    if (!memory->failed) {
        char text[512];
        std::vsnprintf(text, sizeof text, format, arguments);
        memory->error = text;
        memory->failed = true;
    }
    return 1;  // handled: libtiff's process-wide handler stays silent
}

int dropWarning(TIFF*, void*, const char*, const char*, va_list) {
    return 1;
}

tmsize_t readMemory(thandle_t handle, void* target, tmsize_t count) {
    auto* memory = static_cast<TiffMemory*>(handle);
    if (count <= 0 || memory->position >= memory->size) return 0;
    const std::uint64_t taken =
        std::min<std::uint64_t>(static_cast<std::uint64_t>(count), memory->size - memory->position);
    const std::uint8_t* from = memory->out != nullptr ? memory->out->data() : memory->data;
    std::copy(from + memory->position, from + memory->position + taken, static_cast<std::uint8_t*>(target));
    memory->position += taken;
    return static_cast<tmsize_t>(taken);
}

tmsize_t writeMemory(thandle_t handle, void* source, tmsize_t count) {
    auto* memory = static_cast<TiffMemory*>(handle);
    if (memory->out == nullptr || count < 0) return -1;
    std::vector<std::uint8_t>& out = *memory->out;
    const std::uint64_t end = memory->position + static_cast<std::uint64_t>(count);
    try {
        if (end > out.size()) out.resize(static_cast<std::size_t>(end));
    } catch (...) {
        return -1;
    }
    // Bytes skipped past the end of the file (alignment) are zeros, not what out held before.
    if (memory->position > memory->size)
        std::fill(out.begin() + static_cast<std::ptrdiff_t>(memory->size),
                  out.begin() + static_cast<std::ptrdiff_t>(memory->position), 0);
    std::uint8_t* target = out.data() + memory->position;
    if (memory->stripColours != nullptr && source == memory->stripColours &&
        static_cast<std::uint64_t>(count) == 3 * std::uint64_t{memory->stripPixels}) {
        coloursToRgb(memory->stripColours, memory->stripPixels, target);
        memory->stripColours = nullptr;
    } else {
        std::memcpy(target, source, static_cast<std::size_t>(count));
    }
    memory->position = end;
    memory->size = std::max(memory->size, end);
    return count;
}

toff_t seekMemory(thandle_t handle, toff_t offset, int whence) {
    auto* memory = static_cast<TiffMemory*>(handle);
    const auto distance = static_cast<std::int64_t>(offset);
    std::int64_t base = 0;
    switch (whence) {
        case SEEK_SET:
            base = 0;
            break;
        case SEEK_CUR:
            base = static_cast<std::int64_t>(memory->position);
            break;
        case SEEK_END:
            base = static_cast<std::int64_t>(memory->size);
            break;
        default:
            errno = EINVAL;
            return static_cast<toff_t>(-1);
    }
    if (whence == SEEK_SET ? offset > static_cast<toff_t>(INT64_MAX) : base + distance < 0) {
        errno = EINVAL;
        return static_cast<toff_t>(-1);
    }
    memory->position = whence == SEEK_SET ? offset : static_cast<std::uint64_t>(base + distance);
    return memory->position;
}

int closeMemory(thandle_t) {
    return 0;
}

toff_t sizeOfMemory(thandle_t handle) {
    return static_cast<TiffMemory*>(handle)->size;
}

// A file being read is mapped: it already is in memory. (libtiff 4.5 refuses uncompressed tiles
// of valid files when it reads them through the read procedure.)
int mapMemory(thandle_t handle, void** base, toff_t* size) {
    auto* memory = static_cast<TiffMemory*>(handle);
    if (memory->data == nullptr) return 0;
    *base = const_cast<std::uint8_t*>(memory->data);
    *size = memory->size;
    return 1;
}

void unmapNothing(thandle_t, void*, toff_t) {}

struct TiffFile {
    TIFF* tiff = nullptr;
    TiffFile() = default;
    TiffFile(const TiffFile&) = delete;
    TiffFile& operator=(const TiffFile&) = delete;
    ~TiffFile() {
        if (tiff != nullptr) tiffLibrary()->TIFFClose(tiff);
    }
    // Closing writes the directory of a file being written.
    void close() {
        TIFF* open = tiff;
        tiff = nullptr;
        if (open != nullptr) tiffLibrary()->TIFFClose(open);
    }
};

TIFF* openMemory(TiffMemory& memory, const char* mode) {
    if (tiffLibrary() == nullptr) return nullptr;
    TIFFOpenOptions* options = tiffLibrary()->TIFFOpenOptionsAlloc();
    if (options == nullptr) throw std::runtime_error(kTiffOpenRead);
    tiffLibrary()->TIFFOpenOptionsSetErrorHandlerExtR(options, recordError, &memory);
    tiffLibrary()->TIFFOpenOptionsSetWarningHandlerExtR(options, dropWarning, &memory);
    tiffLibrary()->TIFFOpenOptionsSetMaxSingleMemAlloc(options, kMaxTiffAllocation);
    TIFF* tiff =
        tiffLibrary()->TIFFClientOpenExt("", mode, &memory, readMemory, writeMemory, seekMemory, closeMemory,
                                         sizeOfMemory, mapMemory, unmapNothing, options);
    tiffLibrary()->TIFFOpenOptionsFree(options);
    return tiff;
}

// The recorded libtiff error, or the step's own text when libtiff reported none.
[[noreturn]] void fail(const TiffMemory& memory, const char* text) {
    if (memory.failed) throw std::runtime_error(std::string(kTiffError) + memory.error);
    throw std::runtime_error(text);
}

// libtiff's pixels (alpha, blue, green, red; red in the low byte) to 0x00RRGGBB, four at a time.
void rgbaToColours(std::uint32_t* pixels, std::size_t count) {
    using Four = std::uint32_t __attribute__((vector_size(16)));
    std::size_t i = 0;
    for (; i + 4 <= count; i += 4) {
        Four x;
        std::memcpy(&x, pixels + i, sizeof x);
        x = ((x & 0xFF) << 16) | (x & 0xFF00) | ((x >> 16) & 0xFF);
        std::memcpy(pixels + i, &x, sizeof x);
    }
    for (; i < count; ++i)
        pixels[i] = (TIFFGetR(pixels[i]) << 16) | (TIFFGetG(pixels[i]) << 8) | TIFFGetB(pixels[i]);
}

// The RGBA reader with libtiff's routine that puts a block of pixels wrapped, so that each block is
// turned into colours while it is still in the cache.
struct RgbaReader {
    TIFFRGBAImage image{};  // first: libtiff hands the routines its address
    tileContigRoutine contig = nullptr;
    tileSeparateRoutine separate = nullptr;
};
static_assert(std::is_standard_layout_v<RgbaReader>);

void convertBlock(std::uint32_t* at, std::uint32_t width, std::uint32_t height, std::int32_t toskew) {
    for (std::uint32_t row = 0; row < height; ++row, at += std::int64_t{width} + toskew)
        rgbaToColours(at, width);
}

void putContig(TIFFRGBAImage* image, std::uint32_t* at, std::uint32_t x, std::uint32_t y, std::uint32_t width,
               std::uint32_t height, std::int32_t fromskew, std::int32_t toskew, unsigned char* pixels) {
    reinterpret_cast<RgbaReader*>(image)->contig(image, at, x, y, width, height, fromskew, toskew, pixels);
    convertBlock(at, width, height, toskew);
}

void putSeparate(TIFFRGBAImage* image, std::uint32_t* at, std::uint32_t x, std::uint32_t y,
                 std::uint32_t width, std::uint32_t height, std::int32_t fromskew, std::int32_t toskew,
                 unsigned char* red, unsigned char* green, unsigned char* blue, unsigned char* alpha) {
    reinterpret_cast<RgbaReader*>(image)->separate(image, at, x, y, width, height, fromskew, toskew, red,
                                                   green, blue, alpha);
    convertBlock(at, width, height, toskew);
}

// Pixels of 8-bit red, green and blue samples straight into colours: what libtiff's own routine
// and the turning into colours do in two passes, in one. Rows of blocks as libtiff hands them:
// toskew colours and fromskew pixels apart.
void putRgbColours(TIFFRGBAImage*, std::uint32_t* at, std::uint32_t, std::uint32_t, std::uint32_t width,
                   std::uint32_t height, std::int32_t fromskew, std::int32_t toskew, unsigned char* pixels) {
    for (std::uint32_t row = 0; row < height; ++row) {
        rgbToColours(pixels, width, at);
        at += std::int64_t{width} + toskew;
        pixels += (std::int64_t{width} + fromskew) * 3;
    }
}

// Whether libtiff reads the picture through its routine for 8-bit RGB pixels of three samples.
bool plainRgbContig(const TIFFRGBAImage& image) {
    return image.isContig && image.photometric == PHOTOMETRIC_RGB && image.bitspersample == 8 &&
           image.samplesperpixel == 3 && image.alpha == 0 && image.put.contig != nullptr;
}

// libtiff narrows a 16-bit colour map to 8 bits by dropping the low byte; floor(v x 255 / 65535),
// as the other codes narrow samples, gives the colours ImageMagick shows.
void roundColourMap(TIFF* tiff, TIFFRGBAImage& image) {
    const std::uint32_t bits = image.bitspersample;
    if (image.PALmap == nullptr || (bits != 1 && bits != 2 && bits != 4 && bits != 8)) return;
    std::uint16_t* red = nullptr;
    std::uint16_t* green = nullptr;
    std::uint16_t* blue = nullptr;
    if (tiffLibrary()->TIFFGetField(tiff, TIFFTAG_COLORMAP, &red, &green, &blue) != 1) return;
    const std::uint32_t entries = 1u << bits;
    bool wide = false;
    for (std::uint32_t i = 0; i < entries; ++i)
        wide = wide || red[i] >= 256 || green[i] >= 256 || blue[i] >= 256;
    if (!wide) return;
    auto narrow = [](std::uint32_t value) { return value / 257; };
    const std::uint32_t perByte = 8 / bits;
    for (std::uint32_t byte = 0; byte < 256; ++byte) {
        for (std::uint32_t j = 0; j < perByte; ++j) {
            const std::uint32_t index = (byte >> (8 - bits * (j + 1))) & (entries - 1);
            image.PALmap[byte][j] =
                0xFF000000u | narrow(red[index]) | narrow(green[index]) << 8 | narrow(blue[index]) << 16;
        }
    }
}

// TIFFReadRGBAImageOriented with the colour map narrowed as above, giving 0x00RRGGBB colours.
bool readRaster(TIFF* tiff, TiffMemory& memory, std::uint32_t width, std::uint32_t height,
                std::uint32_t* raster) {
    char message[1024] = {};
    RgbaReader reader;
    TIFFRGBAImage& image = reader.image;
    if (!tiffLibrary()->TIFFRGBAImageOK(tiff, message) ||
        !tiffLibrary()->TIFFRGBAImageBegin(&image, tiff, 0, message)) {
        if (!memory.failed) {
            memory.error = message;
            memory.failed = true;
        }
        return false;
    }
    roundColourMap(tiff, image);
    if (plainRgbContig(image)) {
        image.put.contig = putRgbColours;
    } else if (image.isContig) {
        reader.contig = image.put.contig;
        image.put.contig = putContig;
    } else {
        reader.separate = image.put.separate;
        image.put.separate = putSeparate;
    }
    image.req_orientation = ORIENTATION_TOPLEFT;
    const bool done = tiffLibrary()->TIFFRGBAImageGet(&image, raster, width, height) == 1;
    tiffLibrary()->TIFFRGBAImageEnd(&image);
    return done;
}

std::string softwareName() {
    const std::string version = tiffLibrary()->TIFFGetVersion();
    return version.substr(0, version.find('\n'));
}

}  // namespace

std::size_t decodeTiff(std::span<const std::uint8_t> data, KelImagePixelInfo& image) {
    TiffMemory memory;
    memory.data = data.data();
    memory.size = data.size();
    TiffFile file;
    file.tiff = openMemory(memory, "r");
    if (file.tiff == nullptr || memory.failed) fail(memory, kTiffOpenRead);
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    if (tiffLibrary()->TIFFGetField(file.tiff, TIFFTAG_IMAGEWIDTH, &width) != 1) fail(memory, kTiffWidth);
    if (tiffLibrary()->TIFFGetField(file.tiff, TIFFTAG_IMAGELENGTH, &height) != 1) fail(memory, kTiffHeight);
    checkPictureSize(width, height, kPictureTooLarge);
    std::vector<std::uint32_t> raster = allocatePixels(std::uint64_t{width} * height);
    if (!readRaster(file.tiff, memory, width, height, raster.data()) || memory.failed)
        fail(memory, kTiffPixels);
    file.close();
    if (memory.failed) fail(memory, kTiffPixels);

    image.bitsPerPixel = 24;
    image.width = width;
    image.height = height;
    image.palette.clear();
    image.pixels = std::move(raster);
    return data.size();
}

namespace {

// How the strips reach the file: made where they land in out, a palette picture's colours looked
// up a strip at a time into one buffer that stays in the cache; or, the plain way, the whole
// picture's colours looked up first and each strip made a pixel at a time in a buffer that
// libtiff's write copies.
enum class Strips { MadeWhereTheyLand, Copied };

// Code 5 of the picture.
void writeTiff(const KelImagePixelInfo& image, std::vector<std::uint8_t>& out, Strips strips) {
    // A TIFF holds at least one strip of at least one pixel: libtiff would write a file without
    // strips that no reader takes, its own included.
    if (image.width == 0 || image.height == 0) throw std::runtime_error(kTiffWriteImage);
    const bool inPlace = strips == Strips::MadeWhereTheyLand;
    const bool indexed = !image.palette.empty();
    std::vector<std::uint32_t> expanded;
    if (indexed && !inPlace) expanded = coloursOf(image);
    const std::uint32_t* colours = expanded.empty() ? image.pixels.data() : expanded.data();
    TiffMemory memory;
    memory.out = &out;
    if (!inPlace) out.clear();
    // The file is the pixels and a few hundred bytes of directory.
    out.reserve(3 * image.pixels.size() + 1024);
    TiffFile file;
    file.tiff = openMemory(memory, "wm");
    if (file.tiff == nullptr || memory.failed) fail(memory, kTiffOpenWrite);
    static const std::string software = softwareName();
    TIFF* tiff = file.tiff;
    tiffLibrary()->TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, image.width);
    tiffLibrary()->TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, image.height);
    tiffLibrary()->TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
    tiffLibrary()->TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    tiffLibrary()->TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    tiffLibrary()->TIFFSetField(tiff, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    tiffLibrary()->TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 3);
    tiffLibrary()->TIFFSetField(tiff, TIFFTAG_SOFTWARE, software.c_str());
    tiffLibrary()->TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    const std::uint32_t rowsPerStrip =
        std::max<std::uint32_t>(1, tiffLibrary()->TIFFDefaultStripSize(tiff, UINT32_MAX));
    tiffLibrary()->TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, rowsPerStrip);
    if (memory.failed) fail(memory, kTiffWriteImage);

    const std::size_t width = image.width;
    std::vector<std::uint8_t> strip;
    std::vector<std::uint32_t> looked;
    if (indexed && inPlace) looked = allocatePixels(width * std::min(rowsPerStrip, image.height));
    for (std::uint32_t first = 0, index = 0; first < image.height; first += rowsPerStrip, ++index) {
        const std::uint32_t rows = std::min(rowsPerStrip, image.height - first);
        const std::size_t pixels = width * rows;
        void* bytes = nullptr;
        if (inPlace) {
            const std::uint32_t* stripColours = colours + first * width;
            if (indexed) {
                lookUpColours(image, first * width, pixels, looked.data());
                stripColours = looked.data();
            }
            memory.stripColours = stripColours;
            memory.stripPixels = pixels;
            // 3 bytes a pixel of the colours' 4: whatever libtiff did with them stays in their memory.
            bytes = const_cast<std::uint32_t*>(stripColours);
        } else {
            strip.resize(3 * pixels);
            coloursToRgbPlain(colours + first * width, pixels, strip.data());
            bytes = strip.data();
        }
        const tmsize_t written =
            tiffLibrary()->TIFFWriteRawStrip(tiff, index, bytes, static_cast<tmsize_t>(3 * pixels));
        memory.stripColours = nullptr;
        if (written < 0 || memory.failed) fail(memory, kTiffWriteImage);
    }
    file.close();
    if (memory.failed) fail(memory, kTiffWriteImage);
    out.resize(static_cast<std::size_t>(memory.size));
}

}  // namespace

// A failed encoding leaves out empty.
void encodeTiff(const KelImagePixelInfo& image, std::vector<std::uint8_t>& out) {
    try {
        writeTiff(image, out, Strips::MadeWhereTheyLand);
    } catch (...) {
        out.clear();
        throw;
    }
}

void encodeTiffPlain(const KelImagePixelInfo& image, std::vector<std::uint8_t>& out) {
    try {
        writeTiff(image, out, Strips::Copied);
    } catch (...) {
        out.clear();
        throw;
    }
}

}  // namespace kel::imagecodec::detail
