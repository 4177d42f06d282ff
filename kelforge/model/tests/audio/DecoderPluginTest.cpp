// The ADPCM and speech decoders load their plug-ins by file name with one use count per process:
// the texts of each load failure with no use kept, and the plug-in loaded once for nested uses and
// unloaded after the last.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "kelforge/KelAdpcmDecoder.h"
#include "kelforge/KelVocx13kDecoder.h"
#include "kelforge/ModelError.h"

namespace decoder_plugin_test {

namespace {

using kel::forge::KelAdpcmDecoder;
using kel::forge::KelModelError;
using kel::forge::KelVocx13kDecoder;
namespace fs = std::filesystem;

const fs::path kWavepack = KelAdpcmDecoder::defaultLibrary();
const fs::path kVocolib = KelVocx13kDecoder::defaultLibrary();
const fs::path kBroken = KEL_BROKEN_CODEC_PLUGIN;

// Whether the process has the library loaded, without loading it.
bool loaded(const fs::path& library) {
    // RTLD_NOLOAD gives a handle only when the library is already in the process, and that handle
    // counts as one more reference. It is closed at once, because otherwise the check itself would
    // keep the plug-in loaded and the later unload tests would fail. fs::canonical throws for a
    // path that does not exist, so callers pass existing files.
    void* handle = dlopen(fs::canonical(library).c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle != nullptr) dlclose(handle);
    return handle != nullptr;
}

// The static functions of one decoder behind a common shape, so that the same test body runs for
// both.
struct Decoder {
    const char* name;
    std::function<void(const fs::path&)> configure;
    std::function<void()> release;
    std::function<std::int32_t()> uses;
};

const Decoder kAdpcm{"ADPCM", KelAdpcmDecoder::configure, KelAdpcmDecoder::release,
                     KelAdpcmDecoder::useCount};
const Decoder kSpeech{"speech", KelVocx13kDecoder::configure, KelVocx13kDecoder::release,
                      KelVocx13kDecoder::useCount};

TEST(DecoderPlugins, EachLoadFailureHasItsTextAndKeepsNoUse) {
    ASSERT_TRUE(fs::exists(kWavepack)) << kWavepack;
    ASSERT_TRUE(fs::exists(kVocolib)) << kVocolib;
    struct Case {
        const Decoder& decoder;
        fs::path file;
        std::uint32_t id;
        const char* text;
    };
    // The cases follow the order of loading: first a file that cannot be opened, then a library
    // without the wanted entry (each decoder is given the other's plug-in), then the broken
    // plug-in, whose entry is found but yields no coder.
    const Case cases[] = {
        {kAdpcm, kWavepack.parent_path() / "libno-such-plugin.so", 10129,
         "KelAdpcmDecoder::configure - cannot load wavepack.dll file"},
        {kAdpcm, "libwavepack.so", 10129, "KelAdpcmDecoder::configure - cannot load wavepack.dll file"},
        {kAdpcm, kVocolib, 10130, "KelAdpcmDecoder::configure - cannot get allocCoder instance"},
        {kAdpcm, kBroken, 10131, "KelAdpcmDecoder::configure - cannot allocate IAdpcmCoder instance"},
        {kSpeech, kVocolib.parent_path() / "libno-such-plugin.so", 10100,
         "KelVocx13kDecoder::configure - cannot load VOCOLIB.DLL file"},
        {kSpeech, kWavepack, 10101, "KelVocx13kDecoder::configure - cannot get VocolibCreateInstance"},
        {kSpeech, kBroken, 10102, "KelVocx13kDecoder::configure - cannot find IVocolibFrCodec"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.decoder.name) + " " + c.file.string());
        try {
            c.decoder.configure(c.file);
            ADD_FAILURE() << "configured";
            c.decoder.release();
        } catch (const KelModelError& error) {
            EXPECT_EQ(error.messageId(), c.id);
            EXPECT_STREQ(error.what(), c.text);
        }
        EXPECT_EQ(c.decoder.uses(), 0);
        // The bare name and the missing files are left out, since loaded() would throw on them.
        if (c.file.is_absolute() && fs::exists(c.file)) {
            EXPECT_FALSE(loaded(c.file));
        }
    }
    // After the failures the plug-ins still load.
    for (const Decoder* decoder : {&kAdpcm, &kSpeech}) {
        decoder->configure(decoder == &kAdpcm ? kWavepack : kVocolib);
        EXPECT_EQ(decoder->uses(), 1);
        decoder->release();
    }
}

TEST(DecoderPlugins, NestedUsesLoadOnceAndTheLastUnloads) {
    for (const auto& [decoder, file] : {std::pair{&kAdpcm, kWavepack}, std::pair{&kSpeech, kVocolib}}) {
        SCOPED_TRACE(decoder->name);
        // A plug-in left over from an earlier test would make the unload check below meaningless,
        // so the test stops here.
        ASSERT_FALSE(loaded(file));
        decoder->configure(file);
        decoder->configure(file);
        EXPECT_EQ(decoder->uses(), 2);
        EXPECT_TRUE(loaded(file));
        decoder->release();
        EXPECT_EQ(decoder->uses(), 1);
        EXPECT_TRUE(loaded(file));
        decoder->release();
        EXPECT_EQ(decoder->uses(), 0);
        EXPECT_FALSE(loaded(file));
        // A release without a use changes nothing.
        decoder->release();
        EXPECT_EQ(decoder->uses(), 0);
    }
}

// Decoding inside an outstanding use keeps the plug-in; the whole blocks only.
TEST(DecoderPlugins, DecodingTakesAndGivesBackOneUse) {
    KelAdpcmDecoder::configure(kWavepack);
    std::vector<std::int16_t> samples;
    const std::vector<std::uint8_t> adpcm(1000, 0x11);
    // 1000 bytes hold three whole blocks of 256; the remaining 232 bytes give no samples. Each
    // block gives 2 * 256 - 7 = 505 samples, 1515 in all.
    KelAdpcmDecoder::decode(samples, adpcm, kWavepack, 256);
    EXPECT_EQ(samples.size(), 3u * (2 * 256 - 7));
    // decode took a second use and gave it back, so the one from configure above is left and the
    // plug-in stays.
    EXPECT_EQ(KelAdpcmDecoder::useCount(), 1);
    EXPECT_TRUE(loaded(kWavepack));
    KelAdpcmDecoder::release();
    EXPECT_FALSE(loaded(kWavepack));

    std::int32_t rate = 0;
    // No use is outstanding here, so decode has to load the plug-in and unload it again by itself.
    // The vector still holds the 1515 ADPCM samples; a size of 160 shows that they are replaced
    // and not added to.
    KelVocx13kDecoder::decode(samples, rate, std::vector<std::uint8_t>(36, 0));
    EXPECT_EQ(samples.size(), 160u);
    EXPECT_EQ(rate, 8000);
    EXPECT_EQ(KelVocx13kDecoder::useCount(), 0);
    EXPECT_FALSE(loaded(kVocolib));
}

}  // namespace

}  // namespace decoder_plugin_test
