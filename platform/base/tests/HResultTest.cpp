/*
 * Checks how HRESULT codes are told apart, built and described. The top bit alone separates
 * failure from success, Win32 and errno numbers are turned into codes, and a description joins a
 * name, a text and the value in hex. A layer can add names for its own codes.
 */
#include "base/HResult.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <utility>

namespace kel::base {
namespace {

TEST(HResultTest, SuccessCodesIncludeInformationalOnes) {
    // Success is not the same as zero: S_FALSE is 1 and still counts, so callers have to test with
    // SUCCEEDED and not compare with S_OK.
    for (HRESULT hr :
         {S_OK, S_FALSE, makeHResult(false, kFacilityItf, 0x0242), makeHResult(false, kFacilityItf, 0)}) {
        EXPECT_TRUE(SUCCEEDED(hr)) << std::hex << hr;
        EXPECT_FALSE(FAILED(hr)) << std::hex << hr;
    }
    for (HRESULT hr : {E_FAIL, E_POINTER, E_UNEXPECTED, E_PENDING, REGDB_E_CLASSNOTREG,
                       CONNECT_E_NOCONNECTION, DISP_E_MEMBERNOTFOUND, E_MOD_NOT_FOUND}) {
        EXPECT_TRUE(FAILED(hr)) << std::hex << hr;
        EXPECT_FALSE(SUCCEEDED(hr)) << std::hex << hr;
    }
}

// The Win32-derived codes must agree with their error numbers.
TEST(HResultTest, Win32CodesMatchTheirErrorNumbers) {
    // The number goes into the low 16 bits of a failure of facility 7, so 5 becomes 0x80070005.
    // Zero means no error and stays S_OK.
    EXPECT_EQ(hresultFromWin32(5), E_ACCESSDENIED);
    EXPECT_EQ(hresultFromWin32(6), E_HANDLE);
    EXPECT_EQ(hresultFromWin32(14), E_OUTOFMEMORY);
    EXPECT_EQ(hresultFromWin32(87), E_INVALIDARG);
    EXPECT_EQ(hresultFromWin32(0), S_OK);
    EXPECT_EQ(makeHResult(true, kFacilityItf, 0x0154), REGDB_E_CLASSNOTREG);
}

TEST(HResultTest, DescriptionsGiveNameTextAndValue) {
    // An errno value is first mapped to its Win32 number: ENOSPC becomes 112, which is 0x70. In
    // the last case no name is known, so the facility is shown instead: 0x99 is 153.
    const std::pair<HRESULT, std::string> cases[] = {
        {hresultFromErrno(ENOSPC), "E_DISK_FULL: No space left on device (0x80070070)"},
        {hresultFromErrno(EFBIG), "E_FILE_TOO_LARGE: File too large (0x800700DF)"},
        {hresultFromErrno(ENOENT), "E_FILE_NOT_FOUND: No such file or directory (0x80070002)"},
        {E_FAIL, "E_FAIL: unspecified failure (0x80004005)"},
        {static_cast<HRESULT>(0x80991234u), "failure of facility 153 (0x80991234)"},
    };
    for (const auto& [hr, text] : cases) EXPECT_EQ(describeHResult(hr), text);
}

// A layer's own codes: named once added, after the codes named here, and a table added twice
// is looked at once.
TEST(HResultTest, AddedNamesDescribeALayersOwnCodes) {
    constexpr HRESULT kAdded = static_cast<HRESULT>(0x80047777u);
    constexpr HRESULT kInformational = static_cast<HRESULT>(0x00047777u);
    static constexpr HResultName kTable[] = {
        {kAdded, "LAYER_E_ADDED_CODE"},
        {kInformational, "S_LAYER_NOTE"},
        {E_FAIL, "LAYER_E_OTHER_NAME"},
    };
    addHResultNames(kTable);
    addHResultNames(kTable);
    // The text is made from the name in lower case with spaces for underscores. A leading S_ is
    // dropped, as the next check shows, but an E inside the name stays.
    EXPECT_EQ(describeHResult(kAdded), "LAYER_E_ADDED_CODE: layer e added code (0x80047777)");
    EXPECT_EQ(describeHResult(kInformational), "S_LAYER_NOTE: layer note (0x00047777)");
    EXPECT_EQ(describeHResult(E_FAIL), "E_FAIL: unspecified failure (0x80004005)");
}

}  // namespace
}  // namespace kel::base
