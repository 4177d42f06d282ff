// The settings store over the current user's settings file: path handling, typed values, the
// key-path list, and the frame's settings written into an empty configuration and read back,
// with python3's configparser as an independent reader of the file.

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <sstream>

#include "pixeditmodel/FrameSettings.h"
#include "pixeditmodel/PixArchive.h"
#include "pixeditmodel/RegistryAccess.h"
#include "pixeditmodel/RegistrySerialize.h"
#include "testsupport/ScopedEnv.h"
#include "testsupport/ScratchDir.h"
#include "testsupport/Tools.h"

namespace kel::pixedit {
namespace {

using testsupport::ScopedEnv;
using testsupport::ScratchDir;

// Takes the value apart by shifts, so the low byte comes first on any host: 0x00123456 gives 56 34
// 12 00.
std::array<std::uint8_t, 4> le32(std::uint32_t value) {
    return {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
            static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
}

class RegistryStoreTest : public ::testing::Test {
protected:
    // Must be declared before m_config, which takes its path from it. Members are destroyed in
    // reverse order, so the directory outlives the environment setting that names it.
    ScratchDir m_dir{"pixedit-settings"};
    ScopedEnv m_config{"XDG_CONFIG_HOME", m_dir.path().string()};
};

TEST_F(RegistryStoreTest, UserFileFollowsXdgConfigHome) {
    EXPECT_EQ(CRegistryAccess().userFile(), (m_dir.path() / "Belvaro" / "pixedit.conf").string());
}

TEST_F(RegistryStoreTest, SplitsRootNamesOfEitherFormAndCase) {
    const CRegistryAccess access;
    struct Case {
        std::string path;
        bool known;
        RegRoot root;
        std::string rest;
    };
    // A root name is matched as a whole first level in either case, so "HKCUX" is unknown although
    // it begins with HKCU. Separators at the ends and doubled ones are dropped, which makes the
    // rest of "HKU\\a\\" just "a". A path without a known root comes back as it was.
    const Case cases[] = {
        {"hkcu\\Software\\Belvaro", true, RegRoot::HKEY_CURRENT_USER, "Software\\Belvaro"},
        {"\\HKEY_CURRENT_USER\\Software\\Belvaro\\", true, RegRoot::HKEY_CURRENT_USER, "Software\\Belvaro"},
        {"HKLM", true, RegRoot::HKEY_LOCAL_MACHINE, ""},
        {"hkey_performance_data\\x", true, RegRoot::HKEY_PERFORMANCE_DATA, "x"},
        {"HKU\\\\a\\\\", true, RegRoot::HKEY_USERS, "a"},
        {"Software\\Belvaro", false, RegRoot::HKEY_CURRENT_USER, "Software\\Belvaro"},
        {"HKCUX\\a", false, RegRoot::HKEY_CURRENT_USER, "HKCUX\\a"},
        {"", false, RegRoot::HKEY_CURRENT_USER, ""},
    };
    for (const Case& c : cases) {
        std::string path = c.path;
        RegRoot root = RegRoot::HKEY_CURRENT_USER;
        EXPECT_EQ(access.SplitRootKey(path, &root), c.known) << c.path;
        EXPECT_EQ(root, c.root) << c.path;
        EXPECT_EQ(path, c.rest) << c.path;
    }
}

TEST_F(RegistryStoreTest, CountsAndPicksLevels) {
    const CRegistryAccess access;
    // Only levels with a name count, so outer separators add nothing and a path of separators
    // alone has none.
    EXPECT_EQ(access.CountLevels("\\a\\b\\"), 2);
    EXPECT_EQ(access.CountLevels("\\\\"), 0);
    EXPECT_EQ(access.CountLevels("a"), 1);
    std::string level = "unchanged";
    EXPECT_TRUE(access.GetLevel(1, "\\a\\b\\", &level));
    EXPECT_EQ(level, "b");
    EXPECT_TRUE(access.GetLevel(0, "\\a\\b\\", &level));
    EXPECT_EQ(level, "a");
    level = "unchanged";
    // Levels are numbered from 0, so 2 is just past the end of a two-level path. A refused index
    // must leave the caller's string as it was.
    EXPECT_FALSE(access.GetLevel(2, "\\a\\b\\", &level));
    EXPECT_FALSE(access.GetLevel(-1, "\\a\\b\\", &level));
    EXPECT_EQ(level, "unchanged");
}

TEST_F(RegistryStoreTest, ShortLowerCaseAndLongRootAddressOneKey) {
    const CRegistryAccess access;
    ASSERT_TRUE(
        access.WriteValue("hkcu\\Software\\Belvaro\\pixedit\\View", "Ruler", le32(7), REG_BINARY, true));
    std::array<std::uint8_t, 4> read{};
    ASSERT_TRUE(
        access.ReadValue("HKEY_CURRENT_USER\\software\\BELVARO\\pixedit\\view\\", "ruler", read, REG_BINARY));
    EXPECT_EQ(read, le32(7));
    // Written again through another spelling, the key and the value keep their first case.
    ASSERT_TRUE(access.WriteValue("HKEY_CURRENT_USER\\SOFTWARE\\belvaro\\PIXEDIT\\VIEW\\", "RULER", le32(9),
                                  REG_BINARY, false));
    ASSERT_TRUE(access.ReadValue("hkcu\\Software\\Belvaro\\pixedit\\View", "Ruler", read, REG_BINARY));
    EXPECT_EQ(read, le32(9));
    // Reads the raw file, because the store itself ignores case and could not show which spelling
    // was kept. The value 9 appears as hex:09000000, low byte first, under the spelling of the
    // first write.
    std::ifstream file(access.userFile());
    std::stringstream text;
    text << file.rdbuf();
    EXPECT_NE(text.str().find("Belvaro\\pixedit\\View\\Ruler=hex:09000000"), std::string::npos) << text.str();
    EXPECT_EQ(text.str().find("RULER"), std::string::npos) << text.str();
}

TEST_F(RegistryStoreTest, PathsWithoutAKnownRootOrInOtherRootsFail) {
    const CRegistryAccess access;
    // Preset so that a failed read that still writes into the destination is noticed.
    std::array<std::uint8_t, 4> read{1, 2, 3, 4};
    for (const char* path :
         {"Software\\Belvaro\\pixedit\\View", "HKLM\\Software\\Belvaro", "HKCR\\x", "HKU"}) {
        EXPECT_FALSE(access.WriteValue(path, "Ruler", le32(1), REG_BINARY, true)) << path;
        EXPECT_FALSE(access.ReadValue(path, "Ruler", read, REG_BINARY)) << path;
    }
    EXPECT_EQ(read, (std::array<std::uint8_t, 4>{1, 2, 3, 4}));
    // A refused write must not even create the file; this holds only because no earlier step of
    // the test stored anything.
    EXPECT_FALSE(std::filesystem::exists(access.userFile()));
}

TEST_F(RegistryStoreTest, ReadsOnlyTheStoredTypeAndAtMostTheDestination) {
    const CRegistryAccess access;
    const std::string key = "HKCU\\Software\\Belvaro\\pixedit\\Setting\\Color";
    ASSERT_TRUE(access.WriteValue(key, "PixelGridColor", le32(0x00808080), REG_DWORD, true));
    ASSERT_TRUE(access.WriteValue(key, "Bytes", le32(0x04030201), REG_BINARY, true));
    // The array includes the terminating zero, 9 bytes for 8 characters, but the string read below
    // comes back without it. The comma and the equals sign could be taken for syntax in a settings
    // file.
    const std::uint8_t text[] = "a, b = c";
    ASSERT_TRUE(access.WriteValue(key, "Text", text, REG_SZ, true));

    std::array<std::uint8_t, 4> untouched{0xAA, 0xAA, 0xAA, 0xAA};
    // Both types would fill the four bytes here, so the size can't decide; a read under the wrong
    // type must fail and leave the destination alone.
    EXPECT_FALSE(access.ReadValue(key, "PixelGridColor", untouched, REG_BINARY));
    EXPECT_FALSE(access.ReadValue(key, "Bytes", untouched, REG_DWORD));
    EXPECT_FALSE(access.ReadValue(key, "Text", untouched, REG_BINARY));
    EXPECT_FALSE(access.ReadValue(key, "Missing", untouched, REG_DWORD));
    EXPECT_EQ(untouched, (std::array<std::uint8_t, 4>{0xAA, 0xAA, 0xAA, 0xAA}));

    std::array<std::uint8_t, 2> two{};
    // A destination smaller than the value is no error: it receives the leading bytes, here 1 and
    // 2 of 1, 2, 3, 4.
    ASSERT_TRUE(access.ReadValue(key, "Bytes", two, REG_BINARY));
    EXPECT_EQ(two, (std::array<std::uint8_t, 2>{1, 2}));
    std::array<std::uint8_t, 4> colour{};
    ASSERT_TRUE(access.ReadValue(key, "PixelGridColor", colour, REG_DWORD));
    EXPECT_EQ(colour, le32(0x00808080));
    std::string read;
    ASSERT_TRUE(access.ReadValue(key, "Text", &read));
    EXPECT_EQ(read, "a, b = c");
    // Bytes that are no text keep their type and every byte.
    const std::uint8_t odd[] = {0xFF, 0, 'x'};
    ASSERT_TRUE(access.WriteValue(key, "Odd", odd, REG_SZ, true));
    std::array<std::uint8_t, 3> oddRead{};
    ASSERT_TRUE(access.ReadValue(key, "Odd", oddRead, REG_SZ));
    EXPECT_EQ(oddRead, (std::array<std::uint8_t, 3>{0xFF, 0, 'x'}));
}

TEST_F(RegistryStoreTest, WritingIntoAMissingKeyNeedsTheCreateFlag) {
    const CRegistryAccess access;
    const std::string key = "HKCU\\Software\\Belvaro\\pixedit\\Setting\\Acc";
    // The key does not exist yet and the last argument forbids creating it. The failed OpenKey
    // afterwards shows that the attempt left no empty key behind.
    EXPECT_FALSE(access.WriteValue(key, "10170", le32(0), REG_BINARY, false));
    RegKey opened;
    EXPECT_FALSE(access.OpenKey(RegRoot::HKEY_CURRENT_USER, "Software\\Belvaro\\pixedit\\Setting\\Acc",
                                &opened, RegAccess::Read));
    ASSERT_TRUE(access.WriteValue(key, "10170", le32('F'), REG_BINARY, true));
    // The same flag is enough now, since the write before created the key; only the value is new.
    EXPECT_TRUE(access.WriteValue(key, "10180", le32('W'), REG_BINARY, false));
    // The parents exist with it.
    EXPECT_TRUE(access.OpenKey(RegRoot::HKEY_CURRENT_USER, "software\\belvaro", &opened, RegAccess::Read));
    // The opened group carries the stored spelling, not the lower case asked for, and joins its
    // levels with a slash.
    EXPECT_EQ(opened.group, "Software/Belvaro");
    access.CloseKey(&opened);
    EXPECT_FALSE(opened.open);
}

TEST_F(RegistryStoreTest, StoringAnUnchangedValueLeavesTheFileAlone) {
    const CRegistryAccess access;
    const std::string key = "HKCU\\Software\\Belvaro\\pixedit\\View";
    // A store that writes a new file and puts it in place of the old one gives the path another
    // inode, so the number tells whether the file was rewritten. A missing file gives 0.
    const auto inode = [&] {
        struct stat info {};
        return ::stat(access.userFile().c_str(), &info) == 0 ? info.st_ino : 0;
    };
    ASSERT_TRUE(access.WriteValue(key, "Grid", le32(1), REG_BINARY, true));
    const auto first = inode();
    // The different case still finds the stored value, and since type and bytes are equal nothing
    // has to be written.
    ASSERT_TRUE(access.WriteValue(key, "grid", le32(1), REG_BINARY, false));
    EXPECT_EQ(inode(), first);
    // The same bytes as another type are a change.
    ASSERT_TRUE(access.WriteValue(key, "Grid", le32(1), REG_DWORD, false));
    EXPECT_NE(inode(), first);
    std::array<std::uint8_t, 4> read{};
    // The write under the new type replaced the old value instead of adding a second one beside
    // it.
    EXPECT_FALSE(access.ReadValue(key, "Grid", read, REG_BINARY));
}

TEST_F(RegistryStoreTest, NamesWithSeparatorsAndTheDefaultValueStayApart) {
    const CRegistryAccess access;
    // The slash belongs to the name of one level. The last check of the test relies on this:
    // "a\\b" is two levels and must not reach the same key.
    const std::string key = "HKCU\\Software\\a/b";
    // The empty name is the key's default value. "x%2Fy" looks like an escaped "x/y", so a percent
    // sign in a name must itself be kept apart from an escape.
    const std::pair<const char*, std::uint32_t> values[] = {
        {"", 1}, {"x/y", 2}, {"x\\y", 3}, {"x%2Fy", 4}, {"%", 5}};
    for (const auto& [name, value] : values)
        ASSERT_TRUE(access.WriteValue(key, name, le32(value), REG_DWORD, true));
    // Reading starts only after all the values are written, so two names that share one place show
    // up as a wrong number.
    for (const auto& [name, value] : values) {
        std::array<std::uint8_t, 4> read{};
        ASSERT_TRUE(access.ReadValue(key, name, read, REG_DWORD)) << name;
        EXPECT_EQ(read, le32(value)) << name;
    }
    std::array<std::uint8_t, 4> read{};
    EXPECT_FALSE(access.ReadValue("HKCU\\Software\\a\\b", "", read, REG_DWORD));
}

TEST_F(RegistryStoreTest, AFileThatIsNoSettingsFileIsLeftAlone) {
    const CRegistryAccess access;
    // The test writes the file itself, before the store has had a reason to create its directory.
    std::filesystem::create_directories(std::filesystem::path(access.userFile()).parent_path());
    // Values Qt would take for its own types, a list and a line without a value.
    std::ofstream(access.userFile()) << "[Software]\nBelvaro\\pixedit\\View\\Ruler=hex:01,00\n"
                                        "Belvaro\\pixedit\\View\\Grid=@ByteArray(\\x1)\n"
                                        "Belvaro\\pixedit\\View\\Palette=dword:123\n";
    // Unusual values in the destination show that text that can't be read as the wanted type
    // changes nothing.
    std::array<std::uint8_t, 4> read{9, 9, 9, 9};
    for (const char* name : {"Ruler", "Grid", "Palette"})
        EXPECT_FALSE(access.ReadValue("HKCU\\Software\\Belvaro\\pixedit\\View", name, read, REG_BINARY))
            << name;
    EXPECT_EQ(read, (std::array<std::uint8_t, 4>{9, 9, 9, 9}));
}

TEST_F(RegistryStoreTest, KeyPathsAndValuesMatchWithoutCase) {
    CRegistrySerialize store;
    // AddKeyPath returns the index of the path, and for one already listed the index it has. The
    // third call therefore gives 0 again although its case differs and the outer separators are
    // gone.
    EXPECT_EQ(store.AddKeyPath("\\HKCU\\Software\\Belvaro\\pixedit\\View\\"), 0);
    EXPECT_EQ(store.AddKeyPath("HKCU\\Software\\Belvaro\\pixedit\\Setting", 5), 1);
    EXPECT_EQ(store.AddKeyPath("hkcu\\software\\belvaro\\PIXEDIT\\view"), 0);
    EXPECT_EQ(store.GetKeyPathCount(), 2);
    EXPECT_EQ(store.GetKeyPath(0)->m_path, "HKCU\\Software\\Belvaro\\pixedit\\View");
    EXPECT_EQ(store.GetKeyPath(1)->m_flag, 5);
    EXPECT_EQ(store.FindKeyPath("HKCU\\SOFTWARE\\BELVARO\\PIXEDIT\\SETTING"), 1);
    // Only a whole path matches; the start of a listed one is not found.
    EXPECT_EQ(store.FindKeyPath("HKCU\\Software"), -1);
    EXPECT_EQ(store.GetKeyPath(2), nullptr);

    CSerializedKeyPath* view = store.GetKeyPath(0);
    CSerializedValue* ruler = view->AddValue("Ruler", kSettingBinary4);
    view->AddValue("ruler", kSettingBinary4);  // no duplicate check here
    EXPECT_EQ(view->GetValueCount(), 2);
    // With two values of the same name, the search gives the first.
    EXPECT_EQ(view->FindValue("RULER"), 0);
    EXPECT_EQ(view->GetValue(-1), nullptr);
    EXPECT_EQ(view->GetValue(2), nullptr);
    EXPECT_TRUE(ruler->Write(le32(1), REG_BINARY, true));
    std::array<std::uint8_t, 4> read{};
    // Both entries name the same stored value, so what the first one wrote can be read through the
    // second.
    EXPECT_TRUE(view->GetValue(1)->Read(read, REG_BINARY));
    EXPECT_EQ(read, le32(1));
}

// A store's archive bytes.
std::vector<std::uint8_t> archiveOf(CRegistrySerialize& store) {
    // An archive built without bytes stores, and one built over bytes loads. Serialize takes its
    // direction from that, so the store must be passed as non-const even when it is only written
    // out.
    PixArchive ar;
    EXPECT_TRUE(store.Serialize(ar));
    return ar.bytes();
}

// The key paths and values of a store as one comparable list.
std::vector<std::string> contentsOf(const CRegistrySerialize& store) {
    std::vector<std::string> lines;
    for (int i = 0; i < store.GetKeyPathCount(); ++i) {
        const CSerializedKeyPath* keyPath = store.GetKeyPath(i);
        lines.push_back(keyPath->m_path);
        for (int j = 0; j < keyPath->GetValueCount(); ++j) {
            const CSerializedValue* value = keyPath->GetValue(j);
            // The leading spaces keep a value from being mistaken for a key path when two lists
            // are compared.
            lines.push_back("  " + value->m_name + " " + std::to_string(value->m_kind) + " " +
                            std::to_string(value->m_flag));
            // A value reaches the settings through these two pointers. After loading they have to
            // name the new store's own key path and access object.
            EXPECT_EQ(value->m_pKeyPath, keyPath);
            EXPECT_EQ(value->m_pAccess, &store.access());
        }
    }
    return lines;
}

TEST_F(RegistryStoreTest, ArchiveRoundTripsEveryStringLengthEscape) {
    // The lengths stand on both sides of each change of the length field. The key path is 6
    // characters longer than the value name, so with 254 the name still takes a 1-byte length
    // while the path, at 260, takes 3.
    for (const std::size_t length : {0u, 254u, 255u, 65534u, 65535u, 70000u}) {
        CRegistrySerialize store;
        CSerializedKeyPath* keyPath =
            store.GetKeyPath(store.AddKeyPath("HKCU\\" + std::string(length, 'k') + "x"));
        keyPath->AddValue(std::string(length, 'v'), kSettingDword, -7);
        keyPath->AddValue("second", kSettingBinary2, 1);
        store.GetKeyPath(store.AddKeyPath("HKCU\\other"));
        const std::vector<std::uint8_t> bytes = archiveOf(store);
        // A counted string takes 1, 3 or 7 bytes of length before its characters.
        const auto counted = [](std::size_t n) { return (n < 255 ? 1 : n < 65534 ? 3 : 7) + n; };
        // For length 0 the sum is 4 for the number of key paths, 7 for the first path, 4 for its
        // number of values, 9 and 15 for the two values, 11 for the second path and 4 for its zero
        // values: 54 bytes.
        EXPECT_EQ(bytes.size(), 4 + counted(length + 6) + 4 + (4 + counted(length) + 4) +
                                    (4 + counted(6) + 4) + counted(10) + 4)
            << length;
        PixArchive in(bytes);
        CRegistrySerialize loaded;
        // Gives the target contents of its own, which loading must replace and not add to.
        loaded.AddKeyPath("HKCU\\replaced");
        ASSERT_TRUE(loaded.Serialize(in)) << length;
        EXPECT_TRUE(in.AtEnd());
        EXPECT_EQ(contentsOf(loaded), contentsOf(store)) << length;
    }
}

TEST_F(RegistryStoreTest, ArchiveWithTheFrameTableMatchesItsBytes) {
    CRegistrySerialize store;
    const CSerializedKeyPath* view = store.GetKeyPath(store.AddKeyPath("HKCU\\V"));
    const_cast<CSerializedKeyPath*>(view)->AddValue("Grid", kSettingBinary4);
    // One key path, its length 6 and characters, then one value: kind 3, the name with its length
    // 4, and flag 1, which AddValue fills in when none is given. The numbers are 32 bits with the
    // low byte first.
    const std::vector<std::uint8_t> expected = {1, 0, 0, 0, 6, 'H', 'K', 'C', 'U', '\\', 'V', 1, 0, 0,
                                                0, 3, 0, 0, 0, 4,   'G', 'r', 'i', 'd',  1,   0, 0, 0};
    EXPECT_EQ(archiveOf(store), expected);
}

TEST_F(RegistryStoreTest, ArchiveCutAnywhereFailsAndLeavesTheStoreEmpty) {
    CRegistrySerialize store;
    AddFrameSettingKeys(store, kDefaultToolHotKeys);
    // A name of 300 characters needs the 3-byte length, so some of the cuts below also fall inside
    // that form.
    store.GetKeyPath(0)->AddValue(std::string(300, 'n'), kSettingDword);
    const std::vector<std::uint8_t> bytes = archiveOf(store);
    for (std::size_t cut = 0; cut < bytes.size(); ++cut) {
        PixArchive in(std::span<const std::uint8_t>(bytes).first(cut));
        CRegistrySerialize loaded;
        // Present before the load, so the count of 0 below shows that a failure empties the store
        // and does not merely add nothing.
        loaded.AddKeyPath("HKCU\\before");
        EXPECT_FALSE(loaded.Serialize(in)) << cut;
        EXPECT_EQ(loaded.GetKeyPathCount(), 0) << cut;
    }
    // The long escapes cut inside their lengths and characters.
    CRegistrySerialize big;
    // The path's first character is at 11, after the 4-byte count and the 7-byte length, and its
    // last at 65545. So the cuts at 5 to 10 fall inside the length, 11 leaves no characters, 65545
    // misses one, 65546 ends before the number of values and 65547 inside it.
    big.GetKeyPath(big.AddKeyPath(std::string(65535, 'p')))->AddValue("x", 2);
    const std::vector<std::uint8_t> bigBytes = archiveOf(big);
    for (const std::size_t cut : std::initializer_list<std::size_t>{4, 5, 6, 7, 8, 10, 11, 65545, 65546,
                                                                    65547, bigBytes.size() - 1}) {
        PixArchive in(std::span<const std::uint8_t>(bigBytes).first(cut));
        CRegistrySerialize loaded;
        EXPECT_FALSE(loaded.Serialize(in)) << cut;
    }
    // A count far beyond the bytes that follow.
    const std::vector<std::uint8_t> huge = {0xFF, 0xFF, 0xFF, 0xFF, 1, 'a', 0xFF, 0xFF, 0xFF, 0xFF};
    PixArchive in(huge);
    CRegistrySerialize loaded;
    EXPECT_FALSE(loaded.Serialize(in));
}

TEST_F(RegistryStoreTest, ArchiveDropsRepeatedKeyPathsAndValueNames) {
    // Two key paths differing in case, the first with "A" twice (as "a" the second time).
    PixArchive out;
    // Written by hand because AddKeyPath would already refuse to list the second path.
    out.WriteU32(2);
    for (const char* path : {"HKCU\\Key", "hkcu\\KEY"}) {
        out.WriteString(path);
        out.WriteU32(2);
        for (const char* name : {"A", "a"}) {
            // The kind differs between the paths, 2 and 9, so the result shows whose values were
            // kept.
            out.WriteI32(path[0] == 'H' ? 2 : 9);
            out.WriteString(name);
            out.WriteI32(1);
        }
    }
    PixArchive in(out.bytes());
    CRegistrySerialize loaded;
    ASSERT_TRUE(loaded.Serialize(in));
    // The first spelling wins for both paths and names, and the values of the repeated path are
    // dropped with it, not merged into the first.
    EXPECT_EQ(contentsOf(loaded), (std::vector<std::string>{"HKCU\\Key", "  A 2 1"}));
}

// The frame's whole table: defaults written into an empty configuration at the first start,
// read back at the next, and read by configparser.
TEST_F(RegistryStoreTest, FrameSettingsAreCreatedWithDefaultsAndReadBack) {
    ToolHotKeyTable hotKeys = kDefaultToolHotKeys;
    {
        CRegistrySerialize store;
        AddFrameSettingKeys(store, hotKeys);
        EXPECT_EQ(store.GetKeyPathCount(), 4);
        FrameSettings settings;
        // Loading from an empty configuration leaves the defaults in the settings and also writes
        // them to the file, which is why the untouched ones can be found there at the end.
        SerializeSettings(store, settings, hotKeys, SettingsDirection::Load);
        EXPECT_EQ(settings, FrameSettings{});
        // Changed and stored at the end of the session.
        settings.grid = 0;
        settings.rulerTextColor = 0x00123456;
        hotKeys[4].key = 'Q';
        SerializeSettings(store, settings, hotKeys, SettingsDirection::Store);
    }
    // Starts from the defaults again, so the 'Q' found below can only have come from the file.
    ToolHotKeyTable nextKeys = kDefaultToolHotKeys;
    CRegistrySerialize store;
    AddFrameSettingKeys(store, nextKeys);
    FrameSettings next;
    SerializeSettings(store, next, nextKeys, SettingsDirection::Load);
    FrameSettings expected;
    expected.grid = 0;
    expected.rulerTextColor = 0x00123456;
    EXPECT_EQ(next, expected);
    EXPECT_EQ(nextKeys[4].key, 'Q');
    // A neighbouring entry keeps its default, which shows that the change reached only index 4.
    EXPECT_EQ(nextKeys[3].key, 'B');

    const std::string python = testsupport::findProgram("python3");
    ASSERT_FALSE(python.empty()) << "python3 is needed (scripts/packages.d)";
    // Interpolation is off so that a percent sign is taken as it stands, optionxform keeps the
    // case of the names, and strict mode rejects a name that occurs twice. Each value is printed
    // as section, backslash, name, equals sign and text.
    const std::string script = R"(
import configparser, sys
c = configparser.ConfigParser(interpolation=None, strict=True)
c.optionxform = str
c.read(sys.argv[1])
for section in c.sections():
    for key, value in c[section].items():
        print(section + "\\" + key + "=" + value)
)";
    const testsupport::ToolResult result =
        testsupport::runTool({python, "-c", script, store.access().userFile()});
    ASSERT_EQ(result.exitCode, 0) << result.errors;
    std::string expectedLines;
    // The section and the key together give this prefix, since the first level of a path is the
    // section of the file.
    const std::string base = "Software\\Belvaro\\pixedit\\";
    // The binary settings are written byte by byte with the low one first, so 1 is 01000000, while
    // the colours are plain 32-bit numbers. Grid and RulerTextColor carry the values changed in
    // the first session.
    for (const char* line :
         {"View\\Image=hex:00000000", "View\\Layer=hex:00000000", "View\\Ruler=hex:01000000",
          "View\\Grid=hex:00000000", "View\\Palette=hex:00000000", "View\\AlignCenter=hex:01000000",
          "Setting\\PixelGrid=hex:01000000", "Setting\\TileGrid=hex:01000000",
          "Setting\\Color\\PixelGridColor=dword:00808080", "Setting\\Color\\TileGridColor=dword:00202020",
          "Setting\\Color\\RulerBackgroundColor=dword:00ffff00",
          "Setting\\Color\\RulerTextColor=dword:00123456",
          "Setting\\Color\\RulerGraduationsColor=dword:00606060"})
        EXPECT_NE(result.output.find(base + line + "\n"), std::string::npos) << line << "\n" << result.output;
    // One letter for each tool in the order of the default table, with the changed 'Q' at index 4.
    const char* keys = "FWEBQJLVCRTMGIHS";
    for (std::size_t i = 0; i < kToolCount; ++i) {
        char line[64];
        // The value name is the command number, and the key is stored in two bytes, the letter and
        // a zero: 'F' is 0x46 and gives hex:4600. The newline makes the search match the whole
        // value and not just its start.
        std::snprintf(line, sizeof line, "Setting\\Acc\\%u=hex:%02x00\n", kDefaultToolHotKeys[i].cmd,
                      static_cast<unsigned>(keys[i]));
        EXPECT_NE(result.output.find(base + line), std::string::npos) << line << result.output;
    }
}

}  // namespace
}  // namespace kel::pixedit
