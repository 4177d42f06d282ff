#pragma once
// Result codes shared by the COM layer, the media graph and their callers, with the
// numeric values the published interfaces define. Negative values are failures.

#include <cstdint>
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

// Media graph
inline constexpr HRESULT VFW_E_INVALIDMEDIATYPE = static_cast<HRESULT>(0x80040200u);
inline constexpr HRESULT VFW_E_INVALIDSUBTYPE = static_cast<HRESULT>(0x80040201u);
inline constexpr HRESULT VFW_E_NEED_OWNER = static_cast<HRESULT>(0x80040202u);
inline constexpr HRESULT VFW_E_ENUM_OUT_OF_SYNC = static_cast<HRESULT>(0x80040203u);
inline constexpr HRESULT VFW_E_ALREADY_CONNECTED = static_cast<HRESULT>(0x80040204u);
inline constexpr HRESULT VFW_E_FILTER_ACTIVE = static_cast<HRESULT>(0x80040205u);
inline constexpr HRESULT VFW_E_NO_TYPES = static_cast<HRESULT>(0x80040206u);
inline constexpr HRESULT VFW_E_NO_ACCEPTABLE_TYPES = static_cast<HRESULT>(0x80040207u);
inline constexpr HRESULT VFW_E_INVALID_DIRECTION = static_cast<HRESULT>(0x80040208u);
inline constexpr HRESULT VFW_E_NOT_CONNECTED = static_cast<HRESULT>(0x80040209u);
inline constexpr HRESULT VFW_E_NO_ALLOCATOR = static_cast<HRESULT>(0x8004020Au);
inline constexpr HRESULT VFW_E_RUNTIME_ERROR = static_cast<HRESULT>(0x8004020Bu);
inline constexpr HRESULT VFW_E_BUFFER_NOTSET = static_cast<HRESULT>(0x8004020Cu);
inline constexpr HRESULT VFW_E_BUFFER_OVERFLOW = static_cast<HRESULT>(0x8004020Du);
inline constexpr HRESULT VFW_E_BADALIGN = static_cast<HRESULT>(0x8004020Eu);
inline constexpr HRESULT VFW_E_ALREADY_COMMITTED = static_cast<HRESULT>(0x8004020Fu);
inline constexpr HRESULT VFW_E_BUFFERS_OUTSTANDING = static_cast<HRESULT>(0x80040210u);
inline constexpr HRESULT VFW_E_NOT_COMMITTED = static_cast<HRESULT>(0x80040211u);
inline constexpr HRESULT VFW_E_SIZENOTSET = static_cast<HRESULT>(0x80040212u);
inline constexpr HRESULT VFW_E_NO_CLOCK = static_cast<HRESULT>(0x80040213u);
inline constexpr HRESULT VFW_E_NO_SINK = static_cast<HRESULT>(0x80040214u);
inline constexpr HRESULT VFW_E_NO_INTERFACE = static_cast<HRESULT>(0x80040215u);
inline constexpr HRESULT VFW_E_NOT_FOUND = static_cast<HRESULT>(0x80040216u);
inline constexpr HRESULT VFW_E_CANNOT_CONNECT = static_cast<HRESULT>(0x80040217u);
inline constexpr HRESULT VFW_E_CANNOT_RENDER = static_cast<HRESULT>(0x80040218u);
inline constexpr HRESULT VFW_E_CHANGING_FORMAT = static_cast<HRESULT>(0x80040219u);
inline constexpr HRESULT VFW_E_STATE_CHANGED = static_cast<HRESULT>(0x80040223u);
inline constexpr HRESULT VFW_E_NOT_STOPPED = static_cast<HRESULT>(0x80040224u);
inline constexpr HRESULT VFW_E_NOT_PAUSED = static_cast<HRESULT>(0x80040225u);
inline constexpr HRESULT VFW_E_NOT_RUNNING = static_cast<HRESULT>(0x80040226u);
inline constexpr HRESULT VFW_E_WRONG_STATE = static_cast<HRESULT>(0x80040227u);
inline constexpr HRESULT VFW_E_START_TIME_AFTER_END = static_cast<HRESULT>(0x80040228u);
inline constexpr HRESULT VFW_E_INVALID_RECT = static_cast<HRESULT>(0x80040229u);
inline constexpr HRESULT VFW_E_TYPE_NOT_ACCEPTED = static_cast<HRESULT>(0x8004022Au);
inline constexpr HRESULT VFW_E_SAMPLE_REJECTED = static_cast<HRESULT>(0x8004022Bu);
inline constexpr HRESULT VFW_E_SAMPLE_REJECTED_EOS = static_cast<HRESULT>(0x8004022Cu);
inline constexpr HRESULT VFW_E_DUPLICATE_NAME = static_cast<HRESULT>(0x8004022Du);
inline constexpr HRESULT VFW_E_TIMEOUT = static_cast<HRESULT>(0x8004022Eu);
inline constexpr HRESULT VFW_E_INVALID_FILE_FORMAT = static_cast<HRESULT>(0x8004022Fu);
inline constexpr HRESULT VFW_E_ENUM_OUT_OF_RANGE = static_cast<HRESULT>(0x80040230u);
inline constexpr HRESULT VFW_E_CIRCULAR_GRAPH = static_cast<HRESULT>(0x80040231u);
inline constexpr HRESULT VFW_E_NOT_ALLOWED_TO_SAVE = static_cast<HRESULT>(0x80040232u);
inline constexpr HRESULT VFW_E_TIME_ALREADY_PASSED = static_cast<HRESULT>(0x80040233u);
inline constexpr HRESULT VFW_E_ALREADY_CANCELLED = static_cast<HRESULT>(0x80040234u);
inline constexpr HRESULT VFW_E_CORRUPT_GRAPH_FILE = static_cast<HRESULT>(0x80040235u);
inline constexpr HRESULT VFW_E_ADVISE_ALREADY_SET = static_cast<HRESULT>(0x80040236u);
inline constexpr HRESULT VFW_E_NO_ADVISE_SET = static_cast<HRESULT>(0x80040239u);
inline constexpr HRESULT VFW_E_UNKNOWN_FILE_TYPE = static_cast<HRESULT>(0x80040240u);
inline constexpr HRESULT VFW_E_CANNOT_LOAD_SOURCE_FILTER = static_cast<HRESULT>(0x80040241u);
inline constexpr HRESULT VFW_E_FILE_TOO_SHORT = static_cast<HRESULT>(0x80040243u);
inline constexpr HRESULT VFW_E_INVALID_FILE_VERSION = static_cast<HRESULT>(0x80040244u);
inline constexpr HRESULT VFW_E_INVALID_CLSID = static_cast<HRESULT>(0x80040247u);
inline constexpr HRESULT VFW_E_INVALID_MEDIA_TYPE = static_cast<HRESULT>(0x80040248u);
inline constexpr HRESULT VFW_E_SAMPLE_TIME_NOT_SET = static_cast<HRESULT>(0x80040249u);
inline constexpr HRESULT VFW_E_MEDIA_TIME_NOT_SET = static_cast<HRESULT>(0x80040251u);
inline constexpr HRESULT VFW_E_NO_TIME_FORMAT_SET = static_cast<HRESULT>(0x80040252u);
inline constexpr HRESULT VFW_E_NO_DECOMPRESSOR = static_cast<HRESULT>(0x80040255u);
inline constexpr HRESULT VFW_E_NO_AUDIO_HARDWARE = static_cast<HRESULT>(0x80040256u);
inline constexpr HRESULT VFW_E_UNSUPPORTED_AUDIO = static_cast<HRESULT>(0x8004025Cu);
inline constexpr HRESULT VFW_E_UNSUPPORTED_VIDEO = static_cast<HRESULT>(0x8004025Du);
inline constexpr HRESULT VFW_E_NOT_IN_GRAPH = static_cast<HRESULT>(0x8004025Fu);
inline constexpr HRESULT VFW_E_NO_TIME_FORMAT = static_cast<HRESULT>(0x80040261u);
inline constexpr HRESULT VFW_E_READ_ONLY = static_cast<HRESULT>(0x80040262u);
inline constexpr HRESULT VFW_E_BUFFER_UNDERFLOW = static_cast<HRESULT>(0x80040264u);
inline constexpr HRESULT VFW_E_UNSUPPORTED_STREAM = static_cast<HRESULT>(0x80040265u);
inline constexpr HRESULT VFW_E_NO_TRANSPORT = static_cast<HRESULT>(0x80040266u);

inline constexpr HRESULT VFW_S_NO_MORE_ITEMS = static_cast<HRESULT>(0x00040103u);
inline constexpr HRESULT VFW_S_DUPLICATE_NAME = static_cast<HRESULT>(0x0004022Du);
inline constexpr HRESULT VFW_S_STATE_INTERMEDIATE = static_cast<HRESULT>(0x00040237u);
inline constexpr HRESULT VFW_S_PARTIAL_RENDER = static_cast<HRESULT>(0x00040242u);
inline constexpr HRESULT VFW_S_SOME_DATA_IGNORED = static_cast<HRESULT>(0x00040245u);
inline constexpr HRESULT VFW_S_CONNECTIONS_DEFERRED = static_cast<HRESULT>(0x00040246u);
inline constexpr HRESULT VFW_S_RESOURCE_NOT_NEEDED = static_cast<HRESULT>(0x00040250u);
inline constexpr HRESULT VFW_S_MEDIA_TYPE_IGNORED = static_cast<HRESULT>(0x00040254u);
inline constexpr HRESULT VFW_S_VIDEO_NOT_RENDERED = static_cast<HRESULT>(0x00040257u);
inline constexpr HRESULT VFW_S_AUDIO_NOT_RENDERED = static_cast<HRESULT>(0x00040258u);
inline constexpr HRESULT VFW_S_ESTIMATED = static_cast<HRESULT>(0x00040260u);
inline constexpr HRESULT VFW_S_STREAM_OFF = static_cast<HRESULT>(0x00040267u);
inline constexpr HRESULT VFW_S_CANT_CUE = static_cast<HRESULT>(0x00040268u);
inline constexpr HRESULT VFW_S_NO_STOP_TIME = static_cast<HRESULT>(0x00040270u);

}  // namespace kel::base
