/*
 * Feeds damaged input to KelFile::parse: cut files, files with one bit flipped, files with several
 * bytes overwritten, and random bodies behind a fixed head. The tests build their variants in
 * memory and pass each one to expectCleanOutcome, which holds the rule they share. That rule
 * accepts a parsed file or a KelRuntimeError with an offset, and does not look at which error it
 * was.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "KelTestSupport.h"
#include "kelmodel/KelFile.h"
#include "testsupport/KelFixture.h"

namespace kelmodel_file_robustness_test {

using kel::testsupport::KelFixture;

using namespace kel::model;

namespace {

// The files differ in version, header subchunks and event kinds, so the same damage meets
// different decoding. Extension payloads match the sizes in the header: exst 3 goes with {1, 2,
// 3}, exsn 2 with {0xFF, 0xFF}.
std::vector<KelBytes> seedFiles() {
    return {
        KelFixture::everyEventKind().bytes(),
        KelFixture()
            .version(2, 0)
            .subchunk("exst", KelFixture::u16(3))
            .track()
            .ext(0, 2, 0x01, {1, 2, 3})
            .packet(0, 4, 0xF1, KelBytes(8, 0))
            .rawEvent(KelFixture::longPacketEvent(0, 4, KelBytes(6, 1)))
            .note(0, 1, 2, 3)
            .bytes(),
        KelFixture()
            .version(4, 1)
            .subchunk("exsn", KelFixture::u16(2))
            .subchunk("pcpi", {1})
            .track()
            .ext(0, 4, 0x7F, {0xFF, 0xFF})
            .packet(0, 4, 0xF4, {0, 0, 0, 0, 0x40, 0x10, 9})
            .track()
            .control(0, 4, 0xC0, 30)
            .bytes(),
    };
}

// A parse ends in a file or a runtime error; whatever it built can be used.
void expectCleanOutcome(const KelBytes& bytes) {
    KelFile file;
    try {
        file.parse(bytes);
    } catch (const KelRuntimeError& error) {
        // Any other exception type leaves this function uncaught and fails the test.
        EXPECT_TRUE(error.offset().has_value());
        return;
    }
    // Reading goes through a copy, so copying must cope with whatever a damaged file produced as
    // well.
    const KelFile copy(file);
    KelBytes data;
    for (const KelTrack& track : copy.tracks) {
        for (const auto& event : track) {
            event->getData(data);
            EXPECT_GE(data.size(), 3u);
            event->clone()->getDuration();
            try {
                event->getType();
            } catch (const KelLogicError&) {
                // Packet type 0 of an animation packet can be read but has no kind.
            }
        }
    }
}

}  // namespace

TEST(KelFileRobustness, TruncatedFilesFailCleanly) {
    for (const KelBytes& seed : seedFiles()) {
        for (std::size_t size = 0; size < seed.size(); ++size) {
            KelBytes variant(seed.begin(), seed.begin() + static_cast<std::ptrdiff_t>(size));
            expectCleanOutcome(variant);
            // With the length field agreeing, the cut reaches the inner readers.
            if (size >= 8) {
                // The length field counts the bytes after itself, so a cut to 8 bytes gets length
                // 0. Below 8 bytes the field is not whole and cannot be rewritten.
                const KelBytes length = KelFixture::u32(static_cast<std::uint32_t>(size - 8));
                std::copy(length.begin(), length.end(), variant.begin() + 4);
                expectCleanOutcome(variant);
            }
        }
    }
}

TEST(KelFileRobustness, BitFlippedFilesParseOrFailCleanly) {
    for (const KelBytes& seed : seedFiles()) {
        for (std::size_t pos = 0; pos < seed.size(); ++pos) {
            for (int bit = 0; bit < 8; ++bit) {
                KelBytes variant = seed;
                variant[pos] ^= static_cast<std::uint8_t>(1 << bit);
                expectCleanOutcome(variant);
            }
        }
    }
}

TEST(KelFileRobustness, RandomlyDamagedFilesParseOrFailCleanly) {
    const std::uint8_t extremes[] = {0x00, 0x01, 0x3F, 0x7F, 0x80, 0xF4, 0xFE, 0xFF};
    // The fixed seed makes the generator repeat its sequence, so a failing round can be run again.
    std::mt19937 random(20240517);
    for (const KelBytes& seed : seedFiles()) {
        std::uniform_int_distribution<std::size_t> position(0, seed.size() - 1);
        for (int round = 0; round < 1500; ++round) {
            KelBytes variant = seed;
            const int changes = 1 + static_cast<int>(random() % 6);
            for (int change = 0; change < changes; ++change) {
                const std::size_t pos = position(random);
                variant[pos] = random() % 2 ? extremes[random() % std::size(extremes)]
                                            : static_cast<std::uint8_t>(random());
            }
            // Shrinking comes after the overwrites because their positions were drawn for the full
            // size. The new size may be 0.
            if (random() % 4 == 0) variant.resize(position(random));
            expectCleanOutcome(variant);
        }
    }
}

TEST(KelFileRobustness, RandomBytesAfterAValidHeadFailCleanly) {
    std::mt19937 random(7);
    for (int round = 0; round < 2000; ++round) {
        KelBytes variant = {'l', 'u', 'd', 'o', 0, 0, 0, 0};
        // At least the 5 fixed bytes that follow the length field, at most 124, so the length fits
        // in its lowest byte, index 7.
        const std::size_t size = 5 + random() % 120;
        for (std::size_t index = 0; index < size; ++index)
            variant.push_back(static_cast<std::uint8_t>(random()));
        variant[7] = static_cast<std::uint8_t>(size);
        // Plausible header lengths and ids now and then.
        if (random() % 2) variant[8] = 0, variant[9] = 3;
        // With a header length of 3 the first chunk starts at 13, so the id lands where a track is
        // looked for.
        if (size > 20 && random() % 2) std::copy_n("trac", 4, variant.begin() + 13);
        expectCleanOutcome(variant);
    }
}

}  // namespace kelmodel_file_robustness_test
