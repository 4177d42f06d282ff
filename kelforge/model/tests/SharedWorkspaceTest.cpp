// A workspace read from a shared block (a file read into one buffer) against the plain read that copies
// every byte, copy on write of the shared bytes, and a rewrite over the file they come from.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <vector>

#include "EveryKind.h"
#include "StoredBytes.h"
#include "base/SharedBytes.h"
#include "kelforge/KelWorkspaceDump.h"
#include "kelforge/KelWorkspaceFile.h"
#include "testsupport/DlsWriter.h"
#include "testsupport/ScratchDir.h"

namespace kel::forge::test {
namespace {

constexpr std::size_t kLarge = KelFieldOut::kDirectRawData;

// Every kind, with raw data of every holder on both sides of the size that is shared.
KelWorkspace largeWorkspace() {
    KelWorkspace w;
    w.properties.author = "me";
    std::uint32_t id = 1;
    auto add = [&](std::unique_ptr<KelData> data) {
        auto e = std::make_unique<KelResourceInfo>();
        e->id = id;
        e->name = "r" + std::to_string(id);
        e->data = std::move(data);
        w.pool.emplace(id, std::move(e));
        ++id;
    };
    for (const std::size_t size : {kLarge - 1, kLarge, std::size_t{300000}}) {
        auto audio = std::make_unique<KelDataAudio>();
        audio->format = KelDataAudio::kFormatAdpcm;
        audio->encoded = Bytes(size, static_cast<std::uint8_t>(size * 7));
        add(std::move(audio));
    }
    auto bmp = std::make_unique<KelDataPicture>();
    Bytes image(kLarge + 10, 0x42);
    image[0] = 'B';
    image[1] = 'M';
    bmp->setEncoded(std::move(image), KelDataPicture::kFormatBmp);
    bmp->firstEncodingSaved = true;
    bmp->firstFormat = KelDataPicture::kFormatJpeg;
    bmp->firstEncoding = Bytes(kLarge * 2, 0xD8);
    add(std::move(bmp));
    auto animation = std::make_unique<KelDataAnimation>();
    animation->kind = 1;
    // A stream with bytes after its end, which the engine never asks for.
    Bytes stream = test::writeMorph(test::walkingSquare(2, 40));
    stream.resize(kLarge + 1, 0x33);
    animation->storedData = std::move(stream);
    animation->frameTimes = {0, 40};
    add(std::move(animation));
    for (auto& data : everyKind()) add(std::move(data));
    auto song = midiSong();
    auto& midi = static_cast<KelDataVorsyn&>(*song);
    auto bank = std::make_unique<KelDlsEntry>();
    bank->name = "large bank";
    bank->loadedData =
        kel::testsupport::writeDlsBank(kel::testsupport::bankOf(kel::testsupport::sineWave(40000, 50), 3));
    midi.dlsEntries.push_back(std::move(bank));
    add(std::move(song));
    return w;
}

// Every raw data holder of a data object.
std::vector<const KelRawData*> rawData(const KelData& data) {
    if (const auto* audio = dynamic_cast<const KelDataAudio*>(&data)) return {&audio->encoded};
    if (const auto* picture = dynamic_cast<const KelDataPicture*>(&data))
        return {&picture->encoded(), &picture->firstEncoding};
    if (const auto* animation = dynamic_cast<const KelDataAnimation*>(&data))
        return {&animation->storedData, &animation->workingData};
    std::vector<const KelRawData*> all;
    if (const auto* midi = dynamic_cast<const KelDataVorsyn*>(&data))
        for (const auto& entry : midi->dlsEntries) all.push_back(&entry->loadedData);
    return all;
}

TEST(SharedWorkspace, EveryDataObjectEqualsThePlainReadAndWritesTheSameBytes) {
    const Bytes file = KelWorkspaceFile::write(largeWorkspace());
    KelMakerRegistry registry;
    KelWorkspace plain;
    KelWorkspaceFile::read(file, plain, registry);
    const kel::base::SharedBytes block{Bytes(file)};
    KelWorkspace shared;
    KelWorkspaceFile::read(block, shared, registry);

    EXPECT_EQ(dumpWorkspace(shared), dumpWorkspace(plain));
    EXPECT_EQ(KelWorkspaceFile::write(shared), file);
    EXPECT_EQ(KelWorkspaceFile::write(plain), file);
    std::size_t sharedFields = 0;
    ASSERT_EQ(shared.pool.size(), plain.pool.size());
    for (const auto& [id, entry] : shared.pool) {
        const auto fields = rawData(*entry->data);
        const auto plainFields = rawData(*plain.pool.at(id)->data);
        ASSERT_EQ(fields.size(), plainFields.size()) << id;
        for (std::size_t i = 0; i < fields.size(); ++i) {
            EXPECT_EQ(*fields[i], *plainFields[i]) << id;
            EXPECT_FALSE(plainFields[i]->isShared()) << id;
            const bool large = fields[i]->size() >= kLarge;
            EXPECT_EQ(fields[i]->isShared(), large) << id << " " << fields[i]->size();
            EXPECT_EQ(block.contains(fields[i]->span()), large) << id;
            sharedFields += large;
        }
    }
    EXPECT_EQ(sharedFields, 7u)
        << "two waves, the picture's two images, the animation's two copies, the large bank";
}

TEST(SharedWorkspace, SharedBytesAreCopiedBeforeTheyChange) {
    const Bytes original(kLarge, 0x21);
    const kel::base::SharedBytes block{Bytes(original)};
    const KelRawData shared(block);
    using Change = std::function<void(KelRawData&)>;
    struct Case {
        const char* what;
        Change change;
        Bytes expected;
    };
    Bytes appended = original;
    appended.push_back(9);
    Bytes doubled = original;
    doubled.insert(doubled.end(), original.begin(), original.end());
    const std::vector<Case> cases{
        {"edit", [](KelRawData& d) { d.edit()[0] = 1; },
         [&] {
             Bytes b = original;
             b[0] = 1;
             return b;
         }()},
        {"append", [](KelRawData& d) { d.append(std::vector<std::uint8_t>{9}); }, appended},
        {"append itself", [](KelRawData& d) { d.append(d.span()); }, doubled},
        {"assign a part of itself", [](KelRawData& d) { d.assign(d.begin() + 1, d.begin() + 4); },
         Bytes{0x21, 0x21, 0x21}},
        {"resize", [](KelRawData& d) { d.resize(2); }, Bytes{0x21, 0x21}},
        {"clear", [](KelRawData& d) { d.clear(); }, Bytes{}},
    };
    for (const Case& c : cases) {
        for (const bool own : {false, true}) {
            KelRawData data = own ? KelRawData(original) : shared;
            ASSERT_EQ(data.isShared(), !own);
            c.change(data);
            EXPECT_FALSE(data.isShared()) << c.what;
            EXPECT_EQ(data, c.expected) << c.what << (own ? " (own)" : " (shared)");
        }
        EXPECT_TRUE(shared.isShared()) << c.what;
        EXPECT_EQ(shared, original) << c.what;
        EXPECT_TRUE(std::equal(block.begin(), block.end(), original.begin(), original.end())) << c.what;
    }

    // A clone shares the bytes; changing it leaves the original's.
    KelDataAudio audio;
    audio.encoded = shared;
    auto clone = audio.clone();
    auto& copy = static_cast<KelDataAudio&>(*clone);
    EXPECT_EQ(copy.encoded.data(), audio.encoded.data());
    copy.encoded.edit()[5] = 0;
    EXPECT_TRUE(audio.encoded.isShared());
    EXPECT_EQ(audio.encoded, original);
}

Bytes bytesOfFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The data objects of a workspace read from a file go on referring to the bytes read: a
// workspace written over that same file must neither change them nor read its own output.
TEST(SharedWorkspace, RewritingTheFileItWasReadFromKeepsEveryByte) {
    const kel::testsupport::ScratchDir folder("kelforge-shared");
    const auto path = folder.path() / "w.kfp";
    KelWorkspaceFile::writeFile(largeWorkspace(), path);
    const Bytes first = bytesOfFile(path);
    KelMakerRegistry registry;
    KelWorkspace edited;
    KelWorkspaceFile::readFile(path, edited, registry);
    KelWorkspace untouched;
    KelWorkspaceFile::readFile(path, untouched, registry);
    const std::string untouchedDump = dumpWorkspace(untouched);

    // New bytes at the same places in the file: a wave of the same size, filled otherwise.
    auto& wave = static_cast<KelDataAudio&>(*edited.pool.at(3)->data);
    ASSERT_TRUE(wave.encoded.isShared());
    wave.encoded = Bytes(wave.encoded.size(), 0xEE);
    edited.pool.at(1)->name = "renamed";
    KelWorkspaceFile::writeFile(edited, path);
    const Bytes second = bytesOfFile(path);
    ASSERT_NE(second, first);
    EXPECT_EQ(second, KelWorkspaceFile::write(edited));

    KelWorkspace again;
    KelWorkspaceFile::readFile(path, again, registry);
    EXPECT_EQ(dumpWorkspace(again), dumpWorkspace(edited));
    EXPECT_EQ(KelWorkspaceFile::write(again), second);
    // The workspace read before still holds the first file's bytes, and writes them back.
    EXPECT_EQ(dumpWorkspace(untouched), untouchedDump);
    KelWorkspaceFile::writeFile(untouched, path);
    EXPECT_EQ(bytesOfFile(path), first);
    // And once more over itself.
    KelWorkspaceFile::writeFile(again, path);
    EXPECT_EQ(bytesOfFile(path), second);
}

}  // namespace
}  // namespace kel::forge::test
