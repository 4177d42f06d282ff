#pragma once
// The build-information library's interface ("libstampwell.so", made by the build beside the
// suite's other libraries): allocStampwell makes its object, freeStampwell releases it. The
// about box calls check, buildRecord, show and close; the other operations describe the build
// in words for the library's own window.

#include <cstdint>

namespace kel::about {

// When the library was built, in the fields of the C library's broken-down time.
struct StampwellBuildRecord {
    std::int32_t seconds;
    std::int32_t minutes;
    std::int32_t hours;
    std::int32_t dayOfMonth;
    std::int32_t month;  // 0 = January
    std::int32_t yearsSince1900;
};

class IStampwell {
public:
    // The suite's version the library was built with ("0.1.0").
    virtual const char* versionText() const = 0;
    // Whether the product and its file version are the build this library belongs to.
    virtual bool check(const char* productId, std::uint32_t major, std::uint32_t minor,
                       std::uint32_t build) = 0;
    // The compiler that made the build.
    virtual const char* compilerText() const = 0;
    virtual const StampwellBuildRecord* buildRecord() const = 0;
    // The build's settings: the build type and the sanitizers it runs under.
    virtual const char* configurationText() const = 0;
    // A window of the build's information; parent may be null. Its handle, 0 when none was made.
    virtual std::uintptr_t show(void* parent) = 0;
    // Closes a window that show made.
    virtual void close(std::uintptr_t window) = 0;

protected:
    ~IStampwell() = default;
};

using AllocStampwell = IStampwell*();
using FreeStampwell = void(IStampwell*);

}  // namespace kel::about
