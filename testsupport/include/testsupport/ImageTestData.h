#pragma once
// The image test data that scripts/fetch-image-testdata unpacks (PngSuite, damaged PNGs, the JPEG
// set, under "image/"): the folder named by the environment variable KEL_IMAGE_TESTDATA, else the
// build's default (the KEL_IMAGE_TESTDATA cache variable).

#include <filesystem>

namespace kel::testsupport {

// The unpacked folder, whether or not it is there.
std::filesystem::path imageTestDataRoot();

// Its "image" folder. Throws std::runtime_error naming the folder and the command that fetches
// the data when it is missing: a test that needs the data fails without it, never skips.
std::filesystem::path imageTestData();

}  // namespace kel::testsupport
