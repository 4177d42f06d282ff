#pragma once
// Result codes shared by the COM layer, the media graph and their callers, with the
// numeric values the published interfaces define. Negative values are failures.

#include <cstdint>
#include <span>
#include <string>

namespace kel::base {

using HRESULT = std::int32_t;

constexpr bool SUCCEEDED(HRESULT hr) {
    return hr >= 0;
}
constexpr bool FAILED(HRESULT hr) {
    return hr < 0;
}

inline constexpr std::uint32_t kFacilityItf = 4;
inline constexpr std::uint32_t kFacilityWin32 = 7;

constexpr HRESULT makeHResult(bool failure, std::uint32_t facility, std::uint32_t code) {
    return static_cast<HRESULT>((failure ? 0x80000000u : 0u) | ((facility & 0x1FFFu) << 16) |
                                (code & 0xFFFFu));
}
constexpr HRESULT hresultFromWin32(std::uint32_t error) {
    return error == 0 ? 0 : makeHResult(true, kFacilityWin32, error);
}
// The closest code for an errno value (ENOENT, EACCES, ENOMEM, ENOSPC, ...); E_FAIL for
// the rest.
HRESULT hresultFromErrno(int error);
// For people: "<name>: <text> (0x<hex>)", e.g. "E_DISK_FULL: No space left on device
// (0x80070070)"; a code without a name here shows its facility and hex value.
std::string describeHResult(HRESULT hr);

// A code's name for describeHResult. The layers above add the tables of their own codes (the
// media graph's in graph/Results.h); a value named twice shows its first name.
struct HResultName {
    HRESULT hr;
    const char* name;
};
// Keeps the table (which must live as long as the process) for describeHResult; a table added
// again is not repeated.
void addHResultNames(std::span<const HResultName> names);

// General
inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001u);
inline constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
inline constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003u);
inline constexpr HRESULT E_ABORT = static_cast<HRESULT>(0x80004004u);
inline constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
inline constexpr HRESULT E_PENDING = static_cast<HRESULT>(0x8000000Au);
inline constexpr HRESULT E_UNEXPECTED = static_cast<HRESULT>(0x8000FFFFu);
inline constexpr HRESULT E_ACCESSDENIED = static_cast<HRESULT>(0x80070005u);
inline constexpr HRESULT E_HANDLE = static_cast<HRESULT>(0x80070006u);
inline constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
inline constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);

// Win32 errors carried as results
inline constexpr HRESULT E_FILE_NOT_FOUND = hresultFromWin32(2);    // ERROR_FILE_NOT_FOUND
inline constexpr HRESULT E_PATH_NOT_FOUND = hresultFromWin32(3);    // ERROR_PATH_NOT_FOUND
inline constexpr HRESULT E_INVALID_DATA = hresultFromWin32(13);     // ERROR_INVALID_DATA
inline constexpr HRESULT E_NOT_SUPPORTED = hresultFromWin32(50);    // ERROR_NOT_SUPPORTED
inline constexpr HRESULT E_MOD_NOT_FOUND = hresultFromWin32(126);   // ERROR_MOD_NOT_FOUND: library missing
inline constexpr HRESULT E_PROC_NOT_FOUND = hresultFromWin32(127);  // ERROR_PROC_NOT_FOUND: entry missing
inline constexpr HRESULT E_BAD_EXE_FORMAT = hresultFromWin32(193);  // ERROR_BAD_EXE_FORMAT
inline constexpr HRESULT E_MORE_DATA = hresultFromWin32(234);       // ERROR_MORE_DATA
inline constexpr HRESULT E_DISK_FULL = hresultFromWin32(112);       // ERROR_DISK_FULL: ENOSPC
inline constexpr HRESULT E_FILE_TOO_LARGE = hresultFromWin32(223);  // ERROR_FILE_TOO_LARGE: EFBIG
inline constexpr HRESULT E_IO_DEVICE = hresultFromWin32(1117);      // ERROR_IO_DEVICE: EIO
inline constexpr HRESULT E_DISK_QUOTA_EXCEEDED = hresultFromWin32(1295);  // EDQUOT
inline constexpr HRESULT E_NO_MORE_ITEMS = hresultFromWin32(259);         // ERROR_NO_MORE_ITEMS
inline constexpr HRESULT E_REGISTRY_CORRUPT = hresultFromWin32(1015);
inline constexpr HRESULT E_PROP_ID_UNSUPPORTED = hresultFromWin32(1168);   // ERROR_NOT_FOUND
inline constexpr HRESULT E_PROP_SET_UNSUPPORTED = hresultFromWin32(1170);  // ERROR_SET_NOT_FOUND

// Class creation and registration
inline constexpr HRESULT CLASS_E_NOAGGREGATION = static_cast<HRESULT>(0x80040110u);
inline constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = static_cast<HRESULT>(0x80040111u);
inline constexpr HRESULT REGDB_E_READREGDB = static_cast<HRESULT>(0x80040150u);
inline constexpr HRESULT REGDB_E_WRITEREGDB = static_cast<HRESULT>(0x80040151u);
inline constexpr HRESULT REGDB_E_KEYMISSING = static_cast<HRESULT>(0x80040152u);
inline constexpr HRESULT REGDB_E_INVALIDVALUE = static_cast<HRESULT>(0x80040153u);
inline constexpr HRESULT REGDB_E_CLASSNOTREG = static_cast<HRESULT>(0x80040154u);
inline constexpr HRESULT REGDB_E_IIDNOTREG = static_cast<HRESULT>(0x80040155u);
inline constexpr HRESULT CO_E_NOTINITIALIZED = static_cast<HRESULT>(0x800401F0u);
inline constexpr HRESULT CO_E_CLASSSTRING = static_cast<HRESULT>(0x800401F3u);
inline constexpr HRESULT CO_E_APPNOTFOUND = static_cast<HRESULT>(0x800401F5u);
inline constexpr HRESULT CO_E_DLLNOTFOUND = static_cast<HRESULT>(0x800401F8u);
inline constexpr HRESULT CO_E_ERRORINDLL = static_cast<HRESULT>(0x800401F9u);
inline constexpr HRESULT SELFREG_E_TYPELIB = static_cast<HRESULT>(0x80040200u);
inline constexpr HRESULT SELFREG_E_CLASS = static_cast<HRESULT>(0x80040201u);

// Dispatch
inline constexpr HRESULT DISP_E_UNKNOWNINTERFACE = static_cast<HRESULT>(0x80020001u);
inline constexpr HRESULT DISP_E_MEMBERNOTFOUND = static_cast<HRESULT>(0x80020003u);
inline constexpr HRESULT DISP_E_PARAMNOTFOUND = static_cast<HRESULT>(0x80020004u);
inline constexpr HRESULT DISP_E_TYPEMISMATCH = static_cast<HRESULT>(0x80020005u);
inline constexpr HRESULT DISP_E_UNKNOWNNAME = static_cast<HRESULT>(0x80020006u);
inline constexpr HRESULT DISP_E_NONAMEDARGS = static_cast<HRESULT>(0x80020007u);
inline constexpr HRESULT DISP_E_BADVARTYPE = static_cast<HRESULT>(0x80020008u);
inline constexpr HRESULT DISP_E_EXCEPTION = static_cast<HRESULT>(0x80020009u);
inline constexpr HRESULT DISP_E_OVERFLOW = static_cast<HRESULT>(0x8002000Au);
inline constexpr HRESULT DISP_E_BADINDEX = static_cast<HRESULT>(0x8002000Bu);
inline constexpr HRESULT DISP_E_UNKNOWNLCID = static_cast<HRESULT>(0x8002000Cu);
inline constexpr HRESULT DISP_E_ARRAYISLOCKED = static_cast<HRESULT>(0x8002000Du);
inline constexpr HRESULT DISP_E_BADPARAMCOUNT = static_cast<HRESULT>(0x8002000Eu);
inline constexpr HRESULT DISP_E_PARAMNOTOPTIONAL = static_cast<HRESULT>(0x8002000Fu);
inline constexpr HRESULT DISP_E_BADCALLEE = static_cast<HRESULT>(0x80020010u);
inline constexpr HRESULT DISP_E_NOTACOLLECTION = static_cast<HRESULT>(0x80020011u);
inline constexpr HRESULT DISP_E_DIVBYZERO = static_cast<HRESULT>(0x80020012u);

// Connection points (interface-specific codes; they share values with SELFREG_E_*)
inline constexpr HRESULT CONNECT_E_NOCONNECTION = static_cast<HRESULT>(0x80040200u);
inline constexpr HRESULT CONNECT_E_ADVISELIMIT = static_cast<HRESULT>(0x80040201u);
inline constexpr HRESULT CONNECT_E_CANNOTCONNECT = static_cast<HRESULT>(0x80040202u);
inline constexpr HRESULT CONNECT_E_OVERRIDDEN = static_cast<HRESULT>(0x80040203u);

}  // namespace kel::base
