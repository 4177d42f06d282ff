#include "base/HResult.h"

#include <gtest/gtest.h>

namespace kel::base {
namespace {

TEST(HResultTest, SuccessCodesIncludeInformationalOnes) {
    for (HRESULT hr : {S_OK, S_FALSE, VFW_S_NO_MORE_ITEMS, VFW_S_PARTIAL_RENDER, VFW_S_STATE_INTERMEDIATE,
                       VFW_S_NO_STOP_TIME}) {
        EXPECT_TRUE(SUCCEEDED(hr)) << std::hex << hr;
        EXPECT_FALSE(FAILED(hr)) << std::hex << hr;
    }
    for (HRESULT hr : {E_FAIL, E_POINTER, E_UNEXPECTED, E_PENDING, REGDB_E_CLASSNOTREG, VFW_E_NOT_CONNECTED,
                       VFW_E_TIMEOUT, DISP_E_MEMBERNOTFOUND, E_MOD_NOT_FOUND}) {
        EXPECT_TRUE(FAILED(hr)) << std::hex << hr;
        EXPECT_FALSE(SUCCEEDED(hr)) << std::hex << hr;
    }
}

// The Win32-derived codes must agree with their error numbers.
TEST(HResultTest, Win32CodesMatchTheirErrorNumbers) {
    EXPECT_EQ(hresultFromWin32(5), E_ACCESSDENIED);
    EXPECT_EQ(hresultFromWin32(6), E_HANDLE);
    EXPECT_EQ(hresultFromWin32(14), E_OUTOFMEMORY);
    EXPECT_EQ(hresultFromWin32(87), E_INVALIDARG);
    EXPECT_EQ(hresultFromWin32(0), S_OK);
    EXPECT_EQ(makeHResult(true, kFacilityItf, 0x0154), REGDB_E_CLASSNOTREG);
    EXPECT_EQ(makeHResult(false, kFacilityItf, 0x0242), VFW_S_PARTIAL_RENDER);
}

}  // namespace
}  // namespace kel::base
