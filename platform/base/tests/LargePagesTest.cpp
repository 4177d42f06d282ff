#include "base/LargePages.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

constexpr std::size_t kLargePage = std::size_t{2} << 20;

// Two large pages of a mapping of this process's own, aligned to them.
class LargePagesTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_mapping =
            ::mmap(nullptr, 3 * kLargePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        ASSERT_NE(m_mapping, MAP_FAILED);
        const auto start = (reinterpret_cast<std::uintptr_t>(m_mapping) + kLargePage - 1) & ~(kLargePage - 1);
        m_pages = reinterpret_cast<std::uint8_t*>(start);
    }
    void TearDown() override {
        if (m_mapping != MAP_FAILED) ::munmap(m_mapping, 3 * kLargePage);
    }

    // How many 4 KiB pages of the two large ones are resident.
    std::size_t residentPages() const {
        const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
        std::vector<unsigned char> resident(2 * kLargePage / page);
        if (::mincore(m_pages, 2 * kLargePage, resident.data()) != 0) return resident.size();
        return static_cast<std::size_t>(
            std::ranges::count_if(resident, [](unsigned char p) { return p & 1; }));
    }

    void* m_mapping = MAP_FAILED;
    std::uint8_t* m_pages = nullptr;
};

// Pages handed back read as zeros, and the memory is faulted in page by page afterwards even
// where it was advised onto large pages: a buffer the heap hands out there later is not made
// resident 2 MiB at its first byte.
TEST_F(LargePagesTest, PagesHandedBackReadAsZerosAndComeBackPageByPage) {
    kel::base::adviseLargePages(m_pages, 2 * kLargePage);
    std::fill_n(m_pages, 2 * kLargePage, std::uint8_t{0x5A});
    kel::base::releasePages(m_pages, 2 * kLargePage);
    EXPECT_EQ(residentPages(), 0u);
    m_pages[0] = 1;
    m_pages[kLargePage + 100] = 2;
    EXPECT_LE(residentPages(), 2u);
    EXPECT_EQ(m_pages[1], 0);
    EXPECT_EQ(m_pages[kLargePage - 1], 0);
    EXPECT_EQ(m_pages[kLargePage + 100], 2);
}

// Only the whole pages inside the range go back: the bytes around them stay.
TEST_F(LargePagesTest, OnlyWholePagesInsideTheRangeGoBack) {
    std::fill_n(m_pages, 2 * kLargePage, std::uint8_t{0x5A});
    kel::base::releasePages(m_pages + 100, 3 * 4096);
    EXPECT_EQ(m_pages[4095], 0x5A);
    EXPECT_EQ(m_pages[4096], 0);
    EXPECT_EQ(m_pages[3 * 4096 - 1], 0);
    EXPECT_EQ(m_pages[3 * 4096], 0x5A);
}

}  // namespace
