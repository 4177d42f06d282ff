/*
 * Exercises the registry store on disk through Registry handles, and the RegistryTree parser
 * beneath them on files built by hand. Many cases fill one store with a known set of values,
 * change the file, its folder or its links from outside, then open it again and compare the
 * values, the bytes or the kind of RegistryError. Damage meant for the record parser goes through
 * withHeader, since a wrong checksum would end the parse earlier. Files and folders made directly
 * must lose their write bits for group and others, or the store is refused as Untrusted before the
 * case is reached.
 */
#include "base/Registry.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <random>
#include <thread>

#include "TestSupport.h"

namespace kel::base {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// A file that cannot be opened gives an empty vector and no error, so a missing store shows up
// only as differing bytes.
Bytes readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Fixture files and folders are kept from group and others whatever the umask of the
// test run, as the store keeps its own: else they would be refused for that alone.
void keepFromOthers(const fs::path& path) {
    // Removes just these two bits and leaves the rest: 0777 becomes 0755, and 0600 stays as it is.
    fs::permissions(path, fs::perms::group_write | fs::perms::others_write, fs::perm_options::remove);
}

// Only the last folder loses the bits; parents made on the way keep what the umask left them.
void makeFolders(const fs::path& folder) {
    fs::create_directories(folder);
    keepFromOthers(folder);
}

void writeFile(const fs::path& path, std::span<const std::uint8_t> bytes) {
    {
        // The inner block closes the stream, so the bytes are in the file before its mode changes
        // and before a test opens it.
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    keepFromOthers(path);
}

// When the store opens after all, the failure is recorded here and Io is only a filler to return.
// A caller that expects Io still fails, although its own comparison passes.
RegistryError::Kind openError(const fs::path& path) {
    try {
        Registry::open(path);
    } catch (const RegistryError& error) {
        return error.kind();
    }
    ADD_FAILURE() << "opened " << path;
    return RegistryError::Kind::Io;
}

// A plain pointer, so it has to be wrapped in std::string before a subkey is appended.
const char* kClsidKey = "CLSID\\{329A4541-808F-42DE-A5F6-DBF11304227D}";

// Each test gets a fixture object of its own. No store exists at the start: a test calls fill or
// makes the file itself.
class RegistryTest : public ::testing::Test {
protected:
    // A store with a little of everything.
    void fill(Registry& registry) {
        // Covers the three value types, a default value under the empty name, and a key,
        // Kel.Parser, that has a subkey but no values. Several tests compare whole lists of names,
        // so a key added here changes what they expect.
        registry.edit([](RegistryTree& tree) {
            tree.setValue(kClsidKey, "", std::string("Kel Parser"));
            tree.setValue(std::string(kClsidKey) + "\\InprocServer32", "",
                          std::string("/opt/kel/lib/kelfilters.so"));
            tree.setValue(std::string(kClsidKey) + "\\InprocServer32", "ThreadingModel", std::string("Both"));
            tree.setValue("Kel.Parser\\CurVer", "", std::string("Kel.Parser.1"));
            tree.setValue("Filter", "Merit", std::uint32_t{0x00600000});
            tree.setValue("Filter", "Pins", Bytes{0, 1, 2, 0xFF});
            tree.setValue(
                "Media Type\\{E436EB83-524F-11CE-9F53-0020AF0BA770}\\{00000000-0000-0000-0000-000000000001}",
                "0", std::string("0,4,,6C75646F"));
        });
    }

    // Must stay declared before m_store, whose initializer asks it for the path.
    testing::ScratchDir m_scratch;
    // The folder "kel" is missing too at first; the first change through a handle makes both.
    fs::path m_store = m_scratch.path() / "kel" / "registry";
};

TEST_F(RegistryTest, ValuesPersistAcrossReopen) {
    // This handle is gone at the end of the statement, so what is read below comes from one that
    // never wrote.
    fill(*Registry::open(m_store));
    auto registry = Registry::open(m_store);
    EXPECT_EQ(registry->getString(kClsidKey, ""), "Kel Parser");
    EXPECT_EQ(registry->getString(std::string(kClsidKey) + "\\InprocServer32", "ThreadingModel"), "Both");
    EXPECT_EQ(registry->getDword("Filter", "Merit"), 0x00600000u);
    EXPECT_EQ(registry->getBinary("Filter", "Pins"), (Bytes{0, 1, 2, 0xFF}));
    // A value of another type is not returned as this one.
    EXPECT_FALSE(registry->getString("Filter", "Merit"));
    // A wrong type, a missing value and a missing key all give an empty optional; a caller cannot
    // tell them apart.
    EXPECT_FALSE(registry->getDword("Filter", "Pins"));
    EXPECT_FALSE(registry->getString("Filter", "Missing"));
    EXPECT_FALSE(registry->getString("NoSuchKey", ""));
}

TEST_F(RegistryTest, NamesMatchIgnoringCaseAndKeepTheirCase) {
    auto registry = Registry::open(m_store);
    fill(*registry);
    EXPECT_EQ(registry->getString("clsid\\{329a4541-808f-42de-a5f6-dbf11304227d}\\inprocserver32",
                                  "threadingmodel"),
              "Both");
    // Differs from the stored key only in "42de". It must find the existing key, not add a second
    // one, and the first spelling must stay, which the list below shows.
    registry->setValue("CLSID\\{329A4541-808F-42de-A5F6-DBF11304227D}", "", std::string("Renamed"));
    EXPECT_EQ(registry->subkeys("clsid"), std::vector<std::string>{"{329A4541-808F-42DE-A5F6-DBF11304227D}"});
    EXPECT_EQ(registry->getString(kClsidKey, ""), "Renamed");
}

TEST_F(RegistryTest, EnumeratesSubkeysAndValues) {
    auto registry = Registry::open(m_store);
    fill(*registry);
    registry->createKey("kelstage.jiv");
    // The order ignores case: "kelstage.jiv" comes before "Media Type", while plain byte order
    // would put the small k after the capital M. The empty path means the root.
    EXPECT_EQ(registry->subkeys(""),
              (std::vector<std::string>{"CLSID", "Filter", "Kel.Parser", "kelstage.jiv", "Media Type"}));
    EXPECT_EQ(registry->valueNames("Filter"), (std::vector<std::string>{"Merit", "Pins"}));
    // The default value is listed as an empty name, and sorts first.
    EXPECT_EQ(registry->valueNames(std::string(kClsidKey) + "\\InprocServer32"),
              (std::vector<std::string>{"", "ThreadingModel"}));
    // A key without subkeys and a key that does not exist both give an empty list.
    EXPECT_TRUE(registry->subkeys("kelstage.jiv").empty());
    EXPECT_TRUE(registry->subkeys("NoSuchKey").empty());
}

TEST_F(RegistryTest, DeletesValuesAndWholeTrees) {
    auto registry = Registry::open(m_store);
    fill(*registry);
    EXPECT_TRUE(registry->deleteValue("Filter", "Pins"));
    EXPECT_FALSE(registry->deleteValue("Filter", "Pins"));
    // The result tells whether something was removed, so the same call in another case finds
    // nothing the second time. A missing parent gives false as well, not an error.
    EXPECT_TRUE(registry->deleteTree("clsid"));
    EXPECT_FALSE(registry->deleteTree("CLSID"));
    EXPECT_FALSE(registry->deleteTree("NoSuchKey\\Below"));

    // Opened while the first handle is still there: the deletions must have reached the file by
    // now, not wait for that handle to close.
    auto reopened = Registry::open(m_store);
    EXPECT_FALSE(reopened->keyExists(std::string(kClsidKey) + "\\InprocServer32"));
    EXPECT_FALSE(reopened->keyExists("CLSID"));
    EXPECT_TRUE(reopened->keyExists("Kel.Parser\\CurVer"));
    EXPECT_EQ(reopened->valueNames("Filter"), std::vector<std::string>{"Merit"});
}

TEST_F(RegistryTest, RefusesInvalidNames) {
    auto registry = Registry::open(m_store);
    // In turn: an empty name in front, at the end and in the middle, a name of 256 characters, and
    // one with a NUL inside, which needs the length 3 or the string would stop at the NUL.
    for (const std::string& key : std::vector<std::string>{"\\CLSID", "CLSID\\", "CLSID\\\\x",
                                                           std::string(256, 'k'), std::string("a\0b", 3)}) {
        try {
            registry->setValue(key, "", std::string("x"));
            ADD_FAILURE() << key;
        } catch (const RegistryError& error) {
            EXPECT_EQ(error.kind(), RegistryError::Kind::InvalidName) << key;
        }
    }
    // The names are refused before anything is written, so not even an empty store is left.
    EXPECT_FALSE(fs::exists(m_store));
}

TEST_F(RegistryTest, SeesChangesMadeThroughAnotherHandle) {
    // Both handles open before there is a file; a missing store opens as an empty one.
    auto reader = Registry::open(m_store);
    auto writer = Registry::open(m_store);
    EXPECT_FALSE(reader->keyExists("Filter"));
    fill(*writer);
    EXPECT_EQ(reader->getDword("Filter", "Merit"), 0x00600000u);
    writer->deleteTree("Filter");
    EXPECT_FALSE(reader->keyExists("Filter"));
}

TEST_F(RegistryTest, ReadsTheWholeTreeInOneLookAndSeesLaterChanges) {
    auto registry = Registry::open(m_store);
    fill(*registry);
    // The keys and the value are copied out inside the callback, so nothing refers to the tree
    // once readTree has returned. The spelling "filter" and "MERIT" checks that the tree itself
    // ignores case.
    const auto merit = [&] {
        std::optional<RegistryValue> value;
        std::vector<std::string> keys;
        registry->readTree([&](const RegistryTree& tree) {
            keys = tree.subkeyNames("");
            value = tree.value("filter", "MERIT");
        });
        EXPECT_EQ(keys, (std::vector<std::string>{"CLSID", "Filter", "Kel.Parser", "Media Type"}));
        return value;
    };
    EXPECT_EQ(merit(), RegistryValue(std::uint32_t{0x00600000}));
    // The change comes through a second handle, so the first one has to notice that its tree is
    // out of date.
    Registry::open(m_store)->setValue("Filter", "Merit", std::uint32_t{0x00200000});
    EXPECT_EQ(merit(), RegistryValue(std::uint32_t{0x00200000}));
}

// Handles share what they parsed while the bytes are the same: a store rewritten in place
// with other bytes of the same length, its time of change put back, is read anew.
TEST_F(RegistryTest, EveryOpenSeesTheBytesOnDiskAfterAnInPlaceRewrite) {
    const fs::path other = m_scratch.path() / "other" / "registry";
    fill(*Registry::open(m_store));
    fill(*Registry::open(other));
    // Both stores were filled alike, and one number replaces another of the same width, so the
    // files differ in content but not in length. The assertion below guards that.
    Registry::open(other)->setValue("Filter", "Merit", std::uint32_t{0x00100000});
    const Bytes changed = readFile(other);
    ASSERT_EQ(changed.size(), readFile(m_store).size());

    // Parses the old bytes first, so that there is an earlier result which could wrongly be used
    // again.
    EXPECT_EQ(Registry::open(m_store)->getDword("Filter", "Merit"), 0x00600000u);
    struct stat before {};
    ASSERT_EQ(stat(m_store.c_str(), &before), 0);
    writeFile(m_store, changed);
    // With these put back, the path, length and modification time are those of the first store.
    // Reuse decided by them alone would still answer 0x00600000 below.
    const timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(utimensat(AT_FDCWD, m_store.c_str(), times, 0), 0);
    EXPECT_EQ(Registry::open(m_store)->getDword("Filter", "Merit"), 0x00100000u);
}

TEST_F(RegistryTest, ConcurrentWritersLoseNothing) {
    // 4 threads make 25 changes each. They use different keys but one file, so a writer that
    // rewrote it from a tree read before another's change would drop that change, and some key
    // would end with fewer than 25 names.
    constexpr int kWriters = 4, kWrites = 25;
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w) {
        writers.emplace_back([&, w] {
            auto registry = Registry::open(m_store);  // own descriptor, own lock
            for (int i = 0; i < kWrites; ++i)
                registry->setValue("Writer" + std::to_string(w), "v" + std::to_string(i), std::uint32_t(i));
        });
    }
    for (auto& writer : writers) writer.join();
    auto registry = Registry::open(m_store);
    for (int w = 0; w < kWriters; ++w)
        EXPECT_EQ(registry->valueNames("Writer" + std::to_string(w)).size(), std::size_t{kWrites}) << w;
}

TEST_F(RegistryTest, FailedRewriteLeavesTheOldStoreIntact) {
    fill(*Registry::open(m_store));
    const Bytes before = readFile(m_store);

    // A child whose file size limit stops the temporary file half-way, so the
    // rename is never reached.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    // The child leaves through _exit on every path, so it runs neither the fixture's destructors
    // nor the rest of the tests.
    if (child == 0) {
        // Without this the signal would kill the child at the limit; ignored, it lets the write
        // fail with an error that the store has to handle.
        signal(SIGXFSZ, SIG_IGN);
        // Room for the old store and 64 bytes more, far less than the 65536 bytes of the blob, so
        // the new file starts well and then fails.
        rlimit limit{static_cast<rlim_t>(before.size() + 64), static_cast<rlim_t>(before.size() + 64)};
        setrlimit(RLIMIT_FSIZE, &limit);
        try {
            Registry::open(m_store)->setValue("Big", "Blob", Bytes(1 << 16, 0xAB));
        } catch (const RegistryError& error) {
            // The exit code carries the outcome to the parent: 0 for the expected Io error, 1 when
            // the write succeeded, 2 for another kind and 3 for another exception.
            _exit(error.kind() == RegistryError::Kind::Io ? 0 : 2);
        } catch (...) {
            _exit(3);
        }
        _exit(1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);

    EXPECT_EQ(readFile(m_store), before);
    // Only the store and its lock may remain; the half-written temporary file has to be removed on
    // failure.
    for (const auto& entry : fs::directory_iterator(m_store.parent_path()))
        EXPECT_TRUE(entry.path() == m_store || entry.path().extension() == ".lock") << entry.path();
    EXPECT_EQ(Registry::open(m_store)->getDword("Filter", "Merit"), 0x00600000u);
}

TEST_F(RegistryTest, ReportsTruncatedStore) {
    fill(*Registry::open(m_store));
    const Bytes whole = readFile(m_store);
    const fs::path damaged = m_scratch.path() / "damaged";
    // Tries each length from 0 to one byte short. An empty file is Corrupt too, unlike a missing
    // one, which opens as an empty store.
    for (std::size_t size = 0; size < whole.size(); ++size) {
        writeFile(damaged, std::span(whole).first(size));
        EXPECT_EQ(openError(damaged), RegistryError::Kind::Corrupt) << size;
    }
}

TEST_F(RegistryTest, ReportsDamagedAndForeignStores) {
    fill(*Registry::open(m_store));
    const Bytes whole = readFile(m_store);
    const fs::path damaged = m_scratch.path() / "damaged";

    Bytes flipped = whole;
    // Flips a single bit, so the length stays right and only the content differs.
    flipped[flipped.size() / 2] ^= 0x40;
    writeFile(damaged, flipped);
    EXPECT_EQ(openError(damaged), RegistryError::Kind::Corrupt);

    // A byte behind the payload is an error; it is not skipped.
    Bytes longer = whole;
    longer.push_back(0);
    writeFile(damaged, longer);
    EXPECT_EQ(openError(damaged), RegistryError::Kind::Corrupt);

    // A fixed seed, so a failure comes back on the next run.
    std::mt19937 random(1234);
    // The header takes 24 bytes: 23 is one short of it, and 24 is a whole header with nothing
    // behind.
    for (std::size_t size : {1, 23, 24, 100, 4096}) {
        Bytes noise(size);
        for (auto& byte : noise) byte = static_cast<std::uint8_t>(random());
        writeFile(damaged, noise);
        EXPECT_EQ(openError(damaged), RegistryError::Kind::Corrupt) << size;
    }
}

// Reference CRC-32 (ISO 3309), bit by bit.
std::uint32_t referenceCrc32(std::span<const std::uint8_t> data) {
    // Written apart from the library's own CRC, so an error there cannot hide in both. For no data
    // the result is ~0xFFFFFFFF, which is 0.
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::uint8_t byte : data) {
        crc ^= byte;
        // The subtraction gives all ones when the low bit is set and zero otherwise, so the
        // polynomial is applied without a branch: 2 becomes 1, and 1 becomes 0xEDB88320.
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

// A store file around payload with a correct header, so the record parser itself is reached.
Bytes withHeader(std::span<const std::uint8_t> payload) {
    // The first 12 bytes come from the real writer, so the tests need no copy of them.
    Bytes file = RegistryTree().serialize();
    file.resize(12);  // magic and version
    // Lowest byte first: 0x0102 in 4 bytes is appended as 02 01 00 00. The order of the calls
    // below is the order in the file, and 12 + 4 + 8 puts the payload at byte 24.
    auto put = [&](std::uint64_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) file.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    };
    put(referenceCrc32(payload), 4);
    put(payload.size(), 8);
    file.insert(file.end(), payload.begin(), payload.end());
    return file;
}

// Random damage can still leave a valid tree, so parsing without an error passes as well. An
// exception of another type is not caught here and fails the test.
void expectParsedOrCorrupt(const Bytes& file) {
    try {
        RegistryTree::parse(file);
    } catch (const RegistryError& error) {
        EXPECT_EQ(error.kind(), RegistryError::Kind::Corrupt);
    }
}

TEST_F(RegistryTest, ParserSurvivesDamageBehindAValidChecksum) {
    fill(*Registry::open(m_store));
    const Bytes whole = readFile(m_store);
    ASSERT_EQ(withHeader(std::span(whole).subspan(24)), whole);  // the reference header matches the writer's

    std::mt19937 random(99);
    const Bytes payload(whole.begin() + 24, whole.end());
    for (int round = 0; round < 3000; ++round) {
        Bytes damaged = payload;
        // Overwrites one to four bytes, at places that may repeat. About half of the new bytes are
        // 0, 1 or 2, which as counts or lengths lead the parser further than large numbers would.
        for (int n = 1 + static_cast<int>(random() % 4); n > 0; --n)
            damaged[random() % damaged.size()] =
                static_cast<std::uint8_t>(random() % 2 ? random() : random() % 3);
        // In about a quarter of the rounds the payload is also cut, to between 0 bytes and one
        // less than it had; the header is made afterwards and fits the shorter payload.
        if (random() % 4 == 0) damaged.resize(random() % damaged.size());
        expectParsedOrCorrupt(withHeader(damaged));

        // Small numbers, so that counts and lengths look plausible and nest deep.
        Bytes noise(random() % 96);
        for (auto& byte : noise)
            byte = static_cast<std::uint8_t>(random() % 4 == 0 ? random() : random() % 3);
        expectParsedOrCorrupt(withHeader(noise));
    }
}

TEST_F(RegistryTest, RefusesKeysNestedBeyondTheLimit) {
    Bytes payload;
    auto put32 = [&](std::uint32_t value) {
        for (int i = 0; i < 4; ++i) payload.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    };
    // Deep enough to exhaust the stack if the parser followed it.
    for (int level = 0; level < 200000; ++level) {
        // One level is 13 bytes: no values, one subkey, a name length of 1, then the name. 200000
        // levels make a payload of about 2.6 MB.
        put32(0);  // values
        put32(1);  // subkeys
        put32(1);
        payload.push_back('k');
    }
    // The innermost key has no values and no subkeys, so the records are complete and depth is the
    // only thing to refuse.
    put32(0);
    put32(0);
    try {
        RegistryTree::parse(withHeader(payload));
        ADD_FAILURE() << "parsed";
    } catch (const RegistryError& error) {
        EXPECT_EQ(error.kind(), RegistryError::Kind::Corrupt);
    }
    // One name and 599 more make a path of 600. Making keys is limited as well as parsing them.
    std::string deepPath = "k";
    for (int level = 1; level < 600; ++level) deepPath += "\\k";
    EXPECT_THROW(RegistryTree().createKey(deepPath), RegistryError);
}

TEST_F(RegistryTest, CorruptStoreIsNeverOverwritten) {
    const Bytes junk = {'n', 'o', 't', ' ', 'a', ' ', 's', 't', 'o', 'r', 'e'};
    makeFolders(m_store.parent_path());
    writeFile(m_store, junk);
    EXPECT_EQ(openError(m_store), RegistryError::Kind::Corrupt);
    // Opens a second time, since the first failure must not leave anything behind that lets a
    // later open succeed. The lambda turns the error into a null pointer.
    auto registry = [&]() -> std::unique_ptr<Registry> {
        try {
            return Registry::open(m_store);
        } catch (const RegistryError&) {
            return nullptr;
        }
    }();
    EXPECT_EQ(registry, nullptr);
    EXPECT_EQ(readFile(m_store), junk);
}

// Files in folder other than the store and its lock, such as left-over temporary files.
std::vector<fs::path> strayFiles(const fs::path& folder, const fs::path& store) {
    std::vector<fs::path> stray;
    for (const auto& entry : fs::directory_iterator(folder)) {
        // The += adds the text to the file name itself, giving "registry.lock"; it works on a copy
        // because it changes its left side.
        const fs::path lock = fs::path(store) += ".lock";
        // Symbolic links are left out, as the tests put them there themselves.
        if (entry.path() != store && entry.path() != lock && !entry.is_symlink())
            stray.push_back(entry.path());
    }
    return stray;
}

TEST_F(RegistryTest, StoreBehindSymbolicLinksIsUpdatedAtItsTarget) {
    const fs::path shared = m_scratch.path() / "shared";
    const fs::path target = shared / "registry";
    makeFolders(shared);
    makeFolders(m_store.parent_path());
    fill(*Registry::open(target));
    // A relative link to a link to the store.
    const fs::path middle = m_scratch.path() / "middle";
    fs::create_symlink(target, middle);
    // The text of a relative link is resolved from the folder the link is in, here "kel", so
    // "../middle" is the link made one line above.
    fs::create_symlink("../middle", m_store);

    auto registry = Registry::open(m_store);
    EXPECT_EQ(registry->getDword("Filter", "Merit"), 0x00600000u);
    registry->setValue("Filter", "Merit", std::uint32_t{0x00200000});
    // A new file renamed onto m_store would have replaced the link and left the target with the
    // old value.
    EXPECT_TRUE(fs::is_symlink(m_store));
    EXPECT_TRUE(fs::is_symlink(middle));
    EXPECT_EQ(fs::read_symlink(m_store), "../middle");
    EXPECT_EQ(Registry::open(target)->getDword("Filter", "Merit"), 0x00200000u);
    EXPECT_EQ(registry->getDword("Filter", "Merit"), 0x00200000u);
    // Both folders are checked, as a temporary file could be left beside the link or beside the
    // target.
    EXPECT_EQ(strayFiles(shared, target), std::vector<fs::path>{});
    EXPECT_EQ(strayFiles(m_store.parent_path(), m_store), std::vector<fs::path>{});

    // A link to a store not made yet: the first change makes it at the target.
    const fs::path later = shared / "later";
    // Opening through a link with no target behaves like opening a missing store; only the change
    // creates the file.
    const fs::path dangling = m_scratch.path() / "dangling";
    fs::create_symlink(later, dangling);
    Registry::open(dangling)->setValue("Kel", "Made", std::uint32_t{1});
    EXPECT_TRUE(fs::is_symlink(dangling));
    EXPECT_EQ(Registry::open(later)->getDword("Kel", "Made"), 1u);

    // A loop of links is an error, and nothing is written.
    const fs::path loop = m_scratch.path() / "loop";
    // The link names itself, so it can never be resolved. The try block covers both opening and
    // writing, and either may report it.
    fs::create_symlink(loop, loop);
    try {
        Registry::open(loop)->setValue("Kel", "Made", std::uint32_t{1});
        ADD_FAILURE() << "wrote through a loop";
    } catch (const RegistryError& error) {
        EXPECT_EQ(error.kind(), RegistryError::Kind::Io);
    }
    EXPECT_TRUE(fs::is_symlink(loop));
}

TEST_F(RegistryTest, RewriteKeepsTheModeOfTheStore) {
    auto registry = Registry::open(m_store);
    fill(*registry);
    for (fs::perms mode : {fs::perms(0644), fs::perms(0640), fs::perms(0600)}) {
        fs::permissions(m_store, mode);
        // The rewrite replaces the file with a new one, so the mode has to be carried over. Using
        // the mode as the value, 420 for 0644, makes each round a real change.
        registry->setValue("Filter", "Merit", std::uint32_t(static_cast<unsigned>(mode)));
        EXPECT_EQ(fs::status(m_store).permissions(), mode);
    }
    // A new store is for its user only.
    const fs::path fresh = m_scratch.path() / "fresh";
    Registry::open(fresh)->createKey("Kel");
    EXPECT_EQ(fs::status(fresh).permissions(), fs::perms(0600));
}

// Root writing a store of root's that another group may read. (Root no longer writes
// another user's store: see RefusesStoresThatAnotherUserCouldHaveWritten.)
TEST_F(RegistryTest, WriteKeepsTheOwnerAndGroupOfTheStore) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give the store to another group";
    fill(*Registry::open(m_store));
    constexpr gid_t kGroup = 8765;
    ASSERT_EQ(chown(m_store.c_str(), 0, kGroup), 0);
    ASSERT_EQ(chmod(m_store.c_str(), 0640), 0);
    // Without a lock file, the one made now must be usable by the store's group too.
    const fs::path lock = fs::path(m_store) += ".lock";
    fs::remove(lock);

    Registry::open(m_store)->setValue("Filter", "Merit", std::uint32_t{7});
    for (const fs::path& file : {m_store, lock}) {
        SCOPED_TRACE(file);
        struct stat info {};
        ASSERT_EQ(stat(file.c_str(), &info), 0);
        EXPECT_EQ(info.st_uid, 0u);
        EXPECT_EQ(info.st_gid, kGroup);
        // The mask drops the file type from st_mode and keeps the permission and special bits.
        EXPECT_EQ(info.st_mode & 07777, 0640u);
    }
    EXPECT_EQ(Registry::open(m_store)->getDword("Filter", "Merit"), 7u);
}

// The kind and text of the error that opening path throws; none when it opens.
std::optional<std::pair<RegistryError::Kind, std::string>> openFailure(const fs::path& path) {
    // Unlike openError, a successful open is not recorded as a failure here; the empty result
    // makes the caller's comparison fail instead.
    try {
        Registry::open(path);
    } catch (const RegistryError& error) {
        return std::pair(error.kind(), std::string(error.what()));
    }
    return std::nullopt;
}

// A store that another user owns, or that group or others may write (itself or through
// its folder), could name a library of theirs: it is not read, and not written either.
TEST_F(RegistryTest, RefusesStoresThatAnotherUserCouldHaveWritten) {
    constexpr uid_t kNobody = 65534;
    enum class Where { Store, Folder };
    struct Case {
        const char* name;
        // Which of the two is changed, and so which one the error text must name.
        Where where;
        std::optional<uid_t> owner;  // none: unchanged
        // Added to the present mode, so 0 leaves it alone. One folder case adds the sticky bit
        // too: it stops others from removing files that are not theirs, but the folder is refused
        // all the same.
        mode_t addedMode;
        // Opens through a link in the scratch folder, to show that the checks look at the target
        // and its folder and not only at the link.
        bool throughLink;
        const char* reason;
    };
    const Case cases[] = {
        {"store-of-another-user", Where::Store, kNobody, 0, false, "is not owned by you or root"},
        {"folder-of-another-user", Where::Folder, kNobody, 0, false, "is not owned by you or root"},
        {"store-writable-by-group", Where::Store, std::nullopt, S_IWGRP, false,
         "is writable by group or others"},
        {"store-writable-by-others", Where::Store, std::nullopt, S_IWOTH, false,
         "is writable by group or others"},
        {"folder-writable-by-group", Where::Folder, std::nullopt, S_IWGRP, false,
         "is writable by group or others"},
        {"folder-writable-by-others", Where::Folder, std::nullopt, S_IWOTH | S_ISVTX, false,
         "is writable by group or others"},
        {"linked-store-of-another-user", Where::Store, kNobody, 0, true, "is not owned by you or root"},
        {"linked-store-in-a-folder-others-write", Where::Folder, std::nullopt, S_IWOTH, true,
         "is writable by group or others"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the cases that change the owner need root; the mode cases run for any user.
        if (c.owner && geteuid() != 0) {
            std::cout << "skipped " << c.name << ": needs root to give a file to another user\n";
            continue;
        }
        const fs::path folder = m_scratch.path() / c.name;
        const fs::path store = folder / "registry";
        fill(*Registry::open(store));
        fs::path path = store;
        if (c.throughLink) {
            path = m_scratch.path() / (std::string(c.name) + "-link");
            fs::create_symlink(store, path);
        }
        // Opened while the store is still acceptable; it is used below, after the change.
        auto earlier = Registry::open(path);
        const Bytes before = readFile(store);
        const fs::path changed = c.where == Where::Store ? store : folder;
        struct stat info {};
        ASSERT_EQ(stat(changed.c_str(), &info), 0);
        if (c.owner) {
            // A group of -1 leaves the group as it is, so the owner is the only difference.
            ASSERT_EQ(chown(changed.c_str(), *c.owner, static_cast<gid_t>(-1)), 0);
        }
        // A store of mode 0600 with S_IWGRP added becomes 0620.
        ASSERT_EQ(chmod(changed.c_str(), (info.st_mode & 07777) | c.addedMode), 0);

        // The text names the real file or folder, also when the store was opened through a link.
        const std::string what =
            std::string(c.where == Where::Store ? "registry store '" : "registry store folder '") +
            changed.string() + "' " + c.reason;
        EXPECT_EQ(openFailure(path), std::pair(RegistryError::Kind::Untrusted, what));
        // A handle opened before the change reads the store again, and refuses it too.
        try {
            (void)earlier->getDword("Filter", "Merit");
            ADD_FAILURE() << "read the store";
        } catch (const RegistryError& error) {
            EXPECT_EQ(error.kind(), RegistryError::Kind::Untrusted);
        }
        try {
            earlier->setValue("Filter", "Merit", std::uint32_t{1});
            ADD_FAILURE() << "wrote the store";
        } catch (const RegistryError& error) {
            EXPECT_EQ(error.kind(), RegistryError::Kind::Untrusted);
        }
        // A refused write must not touch the bytes or leave a temporary file.
        EXPECT_EQ(readFile(store), before);
        EXPECT_EQ(strayFiles(folder, store), std::vector<fs::path>{});

        // As it was, the store is read again.
        ASSERT_EQ(chown(changed.c_str(), info.st_uid, static_cast<gid_t>(-1)), 0);
        ASSERT_EQ(chmod(changed.c_str(), info.st_mode & 07777), 0);
        // A refusal is not remembered: once owner and mode are back, the same path opens with its
        // old values.
        EXPECT_EQ(Registry::open(path)->getDword("Filter", "Merit"), 0x00600000u);
    }

    // Nor is a store looked for, or made, in a folder that others may write.
    const fs::path open = m_scratch.path() / "open";
    fs::create_directories(open);
    // Set in a step of its own, because the umask would take bits away from a folder as it is
    // created.
    fs::permissions(open, fs::perms(01777));
    EXPECT_EQ(openFailure(open / "registry"),
              std::pair(RegistryError::Kind::Untrusted,
                        "registry store folder '" + open.string() + "' is writable by group or others"));
    // The folder is judged before anything is made in it, so not even a lock file appears.
    EXPECT_TRUE(fs::is_empty(open));
}

// A FIFO in the store's place once made the open wait for a writer for good.
TEST_F(RegistryTest, RefusesWhatIsNotARegularFileWithoutWaiting) {
    makeFolders(m_store.parent_path());
    // Mode 0600 keeps the permission checks out of it: the error must be Io, for the kind of file,
    // and not Untrusted.
    ASSERT_EQ(mkfifo(m_store.c_str(), 0600), 0);
    EXPECT_EQ(openError(m_store), RegistryError::Kind::Io);
    fs::remove(m_store);
    fs::create_directory(m_store);
    // A directory in the store's place gets the same answer, again with its write bits cleared so
    // that only its type counts.
    keepFromOthers(m_store);
    EXPECT_EQ(openError(m_store), RegistryError::Kind::Io);
}

// Folders and files the store makes are its user's alone, whatever the umask: under
// umask 000 another user could otherwise replace the store through its folder.
TEST_F(RegistryTest, MakesFoldersAndFilesForItsUserOnlyWhateverTheUmask) {
    // With 0000 nothing is held back, so the store must ask for narrow modes itself. With 0277 the
    // umask would also take the owner's write bit, turning 0700 into 0500 and 0600 into 0400, so
    // asking on creation is not enough.
    for (mode_t mask : {mode_t{0000}, mode_t{0022}, mode_t{0277}}) {
        SCOPED_TRACE(mask);
        // The number is printed in decimal, so the mask 0277 gives the folder "umask191".
        const fs::path top = m_scratch.path() / ("umask" + std::to_string(mask));
        const fs::path store = top / "kel" / "registry";
        const mode_t saved = umask(mask);
        // The umask belongs to the whole process. It is put back on an error as well, or later
        // rounds and tests would create their files under it.
        try {
            Registry::open(store)->setValue("Kel", "Made", std::uint32_t{1});
        } catch (...) {
            umask(saved);
            throw;
        }
        umask(saved);
        // Every folder made on the way is checked, the topmost included, and the lock file as well
        // as the store.
        const std::pair<fs::path, mode_t> expected[] = {
            {top, 0700}, {top / "kel", 0700}, {store, 0600}, {fs::path(store) += ".lock", 0600}};
        for (const auto& [path, mode] : expected) {
            struct stat info {};
            ASSERT_EQ(stat(path.c_str(), &info), 0) << path;
            EXPECT_EQ(info.st_mode & 07777, mode) << path;
        }
        EXPECT_EQ(Registry::open(store)->getDword("Kel", "Made"), 1u);
    }
}

TEST(RegistryPathTest, FollowsEnvironment) {
    {
        // Both variables are set, and KEL_REGISTRY wins. It is taken as the path of the store
        // itself, with nothing added.
        testing::ScopedEnv explicitPath("KEL_REGISTRY", "/srv/build/registry");
        testing::ScopedEnv xdg("XDG_DATA_HOME", "/data");
        EXPECT_EQ(Registry::defaultPath(), "/srv/build/registry");
    }
    // Holds to the end of the test, so the cases below depend on XDG_DATA_HOME and HOME alone.
    testing::ScopedEnv noExplicit("KEL_REGISTRY", std::nullopt);
    testing::ScopedEnv home("HOME", "/home/author");
    {
        testing::ScopedEnv xdg("XDG_DATA_HOME", "/data");
        EXPECT_EQ(Registry::defaultPath(), "/data/kel/registry");
    }
    // Not set, empty and relative all count as no setting, and the path then comes from HOME. A
    // relative one would make the store depend on the current folder.
    for (std::optional<std::string> xdgValue : {std::optional<std::string>(), std::optional<std::string>(""),
                                                std::optional<std::string>("relative/data")}) {
        testing::ScopedEnv xdg("XDG_DATA_HOME", xdgValue);
        EXPECT_EQ(Registry::defaultPath(), "/home/author/.local/share/kel/registry");
    }
}

}  // namespace
}  // namespace kel::base
