/*
 * Finds the image test data folder, from KEL_IMAGE_TESTDATA or a built-in default, and throws if
 * the PNG suite is not under it.
 */
#include "testsupport/ImageTestData.h"

#include <cstdlib>
#include <stdexcept>

namespace kel::testsupport {

std::filesystem::path imageTestDataRoot() {
    const char* fromEnvironment = std::getenv("KEL_IMAGE_TESTDATA");
    // A variable set to an empty string counts as unset, so the default applies.
    if (fromEnvironment != nullptr && fromEnvironment[0] != '\0') return fromEnvironment;
    return KEL_IMAGE_TESTDATA_DEFAULT;
}

std::filesystem::path imageTestData() {
    const std::filesystem::path root = imageTestDataRoot();
    if (!std::filesystem::is_directory(root / "image" / "png" / "testdata" / "pngsuite"))
        throw std::runtime_error(
            "image test data missing in " + root.string() +
            ": run scripts/fetch-image-testdata (it unpacks into $KEL_IMAGE_TESTDATA when "
            "that is set)");
    return root / "image";
}

}  // namespace kel::testsupport
