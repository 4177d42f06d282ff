#pragma once
// The registration of a type library. There are no type library files: C++ headers
// describe the interfaces, and the registry only records which module holds a library
// and which library describes an interface:
//
//   TypeLib\{libid}\<major>.<minor> = help string
//   TypeLib\{libid}\<major>.<minor>\0\linux64 = the module's path
//   Interface\{iid} = interface name, with TypeLib = {libid} and the value Version
//
// Two modules may register the same LIBID; the one registered last is recorded, and a
// module unregisters the library only while the record names it.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "com/Types.h"

namespace kel::com {

class TypeLibrary {
public:
    struct Interface {
        IID iid;
        std::string name;
    };

    TypeLibrary(GUID libid, std::uint16_t majorVersion, std::uint16_t minorVersion, std::string helpString,
                std::vector<Interface> interfaces);

    // Records this module (the one this code is linked into) as the library's file,
    // replacing an earlier record of the same version, and its interfaces.
    HRESULT registerLibrary() const noexcept;
    // Removes the interface keys that name this library, and the library's record when
    // it names this module. REGDB_E_WRITEREGDB when the store cannot be written.
    HRESULT unregisterLibrary() const noexcept;

private:
    std::string versionKey() const;

    GUID m_libid;
    std::uint16_t m_majorVersion;
    std::uint16_t m_minorVersion;
    std::string m_helpString;
    std::vector<Interface> m_interfaces;
};

}  // namespace kel::com
