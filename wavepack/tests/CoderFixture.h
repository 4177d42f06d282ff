#pragma once
// A fixture holding the loaded plug-in and one coder from it; the coder goes back to freeCoder before
// the library is closed.

#include <gtest/gtest.h>

#include "CoderLibrary.h"

namespace kel::wavepack {

class CoderFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_library.loaded()) << m_library.error();
        m_coder = m_library.alloc();
        ASSERT_NE(m_coder, nullptr);
    }

    IAdpcmCoder& coder() { return *m_coder; }

private:
    CoderLibrary m_library;
    CoderLibrary::Coder m_coder;
};

}  // namespace kel::wavepack
