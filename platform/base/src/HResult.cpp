/*
 * Translates errno values into HRESULTs and HRESULTs into readable text. describeHResult looks a
 * code up through findName, first in the built-in table and then in the tables handed to
 * addHResultNames, and takes the wording from kTexts, from the system's text for a matching errno,
 * or from the name itself. A code without a name is described by severity and facility. The list
 * of added tables is the only state that changes, shared by all threads behind one mutex.
 */
#include "base/HResult.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <mutex>
#include <string_view>
#include <utility>
#include <vector>

namespace kel::base {

// Many to one: EACCES, EPERM and EROFS all give E_ACCESSDENIED, so the errno can't be recovered
// exactly. A value not listed gives E_FAIL, never a success code.
HRESULT hresultFromErrno(int error) {
    switch (error) {
        case 0:
            return S_OK;
        case ENOENT:
            return E_FILE_NOT_FOUND;
        case ENOTDIR:
            return E_PATH_NOT_FOUND;
        case EACCES:
        case EPERM:
        case EROFS:
            return E_ACCESSDENIED;
        case ENOMEM:
            return E_OUTOFMEMORY;
        case EINVAL:
            return E_INVALIDARG;
        case EBADF:
            return E_HANDLE;
        case ENOEXEC:
            return E_BAD_EXE_FORMAT;
        case ENOTSUP:
            return E_NOT_SUPPORTED;
        case ENOSPC:
            return E_DISK_FULL;
        case EFBIG:
            return E_FILE_TOO_LARGE;
        case EIO:
            return E_IO_DEVICE;
        case EDQUOT:
            return E_DISK_QUOTA_EXCEEDED;
        default:
            return E_FAIL;
    }
}

namespace {

// Codes sharing a value (CONNECT_E_*, SELFREG_E_*) show the first name.
constexpr HResultName kNames[] = {
    {S_OK, "S_OK"},
    {S_FALSE, "S_FALSE"},
    {E_NOTIMPL, "E_NOTIMPL"},
    {E_NOINTERFACE, "E_NOINTERFACE"},
    {E_POINTER, "E_POINTER"},
    {E_ABORT, "E_ABORT"},
    {E_FAIL, "E_FAIL"},
    {E_PENDING, "E_PENDING"},
    {E_UNEXPECTED, "E_UNEXPECTED"},
    {E_ACCESSDENIED, "E_ACCESSDENIED"},
    {E_HANDLE, "E_HANDLE"},
    {E_OUTOFMEMORY, "E_OUTOFMEMORY"},
    {E_INVALIDARG, "E_INVALIDARG"},
    {E_FILE_NOT_FOUND, "E_FILE_NOT_FOUND"},
    {E_PATH_NOT_FOUND, "E_PATH_NOT_FOUND"},
    {E_INVALID_DATA, "E_INVALID_DATA"},
    {E_NOT_SUPPORTED, "E_NOT_SUPPORTED"},
    {E_MOD_NOT_FOUND, "E_MOD_NOT_FOUND"},
    {E_PROC_NOT_FOUND, "E_PROC_NOT_FOUND"},
    {E_BAD_EXE_FORMAT, "E_BAD_EXE_FORMAT"},
    {E_MORE_DATA, "E_MORE_DATA"},
    {E_DISK_FULL, "E_DISK_FULL"},
    {E_FILE_TOO_LARGE, "E_FILE_TOO_LARGE"},
    {E_IO_DEVICE, "E_IO_DEVICE"},
    {E_DISK_QUOTA_EXCEEDED, "E_DISK_QUOTA_EXCEEDED"},
    {E_NO_MORE_ITEMS, "E_NO_MORE_ITEMS"},
    {E_REGISTRY_CORRUPT, "E_REGISTRY_CORRUPT"},
    {E_PROP_ID_UNSUPPORTED, "E_PROP_ID_UNSUPPORTED"},
    {E_PROP_SET_UNSUPPORTED, "E_PROP_SET_UNSUPPORTED"},
    {CLASS_E_NOAGGREGATION, "CLASS_E_NOAGGREGATION"},
    {CLASS_E_CLASSNOTAVAILABLE, "CLASS_E_CLASSNOTAVAILABLE"},
    {REGDB_E_READREGDB, "REGDB_E_READREGDB"},
    {REGDB_E_WRITEREGDB, "REGDB_E_WRITEREGDB"},
    {REGDB_E_KEYMISSING, "REGDB_E_KEYMISSING"},
    {REGDB_E_INVALIDVALUE, "REGDB_E_INVALIDVALUE"},
    {REGDB_E_CLASSNOTREG, "REGDB_E_CLASSNOTREG"},
    {REGDB_E_IIDNOTREG, "REGDB_E_IIDNOTREG"},
    {CO_E_NOTINITIALIZED, "CO_E_NOTINITIALIZED"},
    {CO_E_CLASSSTRING, "CO_E_CLASSSTRING"},
    {CO_E_APPNOTFOUND, "CO_E_APPNOTFOUND"},
    {CO_E_DLLNOTFOUND, "CO_E_DLLNOTFOUND"},
    {CO_E_ERRORINDLL, "CO_E_ERRORINDLL"},
    {SELFREG_E_TYPELIB, "SELFREG_E_TYPELIB"},
    {SELFREG_E_CLASS, "SELFREG_E_CLASS"},
    {DISP_E_UNKNOWNINTERFACE, "DISP_E_UNKNOWNINTERFACE"},
    {DISP_E_MEMBERNOTFOUND, "DISP_E_MEMBERNOTFOUND"},
    {DISP_E_PARAMNOTFOUND, "DISP_E_PARAMNOTFOUND"},
    {DISP_E_TYPEMISMATCH, "DISP_E_TYPEMISMATCH"},
    {DISP_E_UNKNOWNNAME, "DISP_E_UNKNOWNNAME"},
    {DISP_E_NONAMEDARGS, "DISP_E_NONAMEDARGS"},
    {DISP_E_BADVARTYPE, "DISP_E_BADVARTYPE"},
    {DISP_E_EXCEPTION, "DISP_E_EXCEPTION"},
    {DISP_E_OVERFLOW, "DISP_E_OVERFLOW"},
    {DISP_E_BADINDEX, "DISP_E_BADINDEX"},
    {DISP_E_UNKNOWNLCID, "DISP_E_UNKNOWNLCID"},
    {DISP_E_ARRAYISLOCKED, "DISP_E_ARRAYISLOCKED"},
    {DISP_E_BADPARAMCOUNT, "DISP_E_BADPARAMCOUNT"},
    {DISP_E_PARAMNOTOPTIONAL, "DISP_E_PARAMNOTOPTIONAL"},
    {DISP_E_BADCALLEE, "DISP_E_BADCALLEE"},
    {DISP_E_NOTACOLLECTION, "DISP_E_NOTACOLLECTION"},
    {DISP_E_DIVBYZERO, "DISP_E_DIVBYZERO"},
    {CONNECT_E_NOCONNECTION, "CONNECT_E_NOCONNECTION"},
    {CONNECT_E_ADVISELIMIT, "CONNECT_E_ADVISELIMIT"},
    {CONNECT_E_CANNOTCONNECT, "CONNECT_E_CANNOTCONNECT"},
    {CONNECT_E_OVERRIDDEN, "CONNECT_E_OVERRIDDEN"},
};

// Where the name alone says too little.
constexpr std::pair<HRESULT, const char*> kTexts[] = {
    {S_OK, "success"},
    {S_FALSE, "success, with nothing done"},
    {E_NOTIMPL, "not implemented"},
    {E_NOINTERFACE, "no such interface"},
    {E_POINTER, "null pointer"},
    {E_ABORT, "aborted"},
    {E_FAIL, "unspecified failure"},
    {E_UNEXPECTED, "unexpected failure"},
    {E_OUTOFMEMORY, "out of memory"},
};

// The errno value a code stands for, for the system's own text; 0 for none.
int errnoOf(HRESULT hr) {
    // Inverts hresultFromErrno by trying candidates. EPERM and EROFS are left out because
    // E_ACCESSDENIED already comes back as EACCES. An errno newly mapped above needs adding here
    // too, or its code gets no system text.
    for (int error :
         {ENOENT, ENOTDIR, EACCES, ENOMEM, EINVAL, EBADF, ENOEXEC, ENOTSUP, ENOSPC, EFBIG, EIO, EDQUOT})
        if (hresultFromErrno(error) == hr) return error;
    return 0;
}

// Function-local statics are built on first use, so a table can be added even while other static
// objects are being initialised.
std::mutex& addedNamesMutex() {
    static std::mutex mutex;
    return mutex;
}

// Guarded by addedNamesMutex.
std::vector<std::span<const HResultName>>& addedNames() {
    // Only the spans are stored, so the arrays and name strings behind them must outlive all later
    // lookups.
    static std::vector<std::span<const HResultName>> tables;
    return tables;
}

// Built-in names win over added ones, and among the added tables the earliest wins. The pointer
// stays valid after the lock is released because it points into a table's own array, not into the
// vector, which may reallocate.
const HResultName* findName(HRESULT hr) {
    for (const HResultName& entry : kNames)
        if (entry.hr == hr) return &entry;
    std::lock_guard lock(addedNamesMutex());
    for (const auto& table : addedNames())
        for (const HResultName& entry : table)
            if (entry.hr == hr) return &entry;
    return nullptr;
}

}  // namespace

void addHResultNames(std::span<const HResultName> names) {
    std::lock_guard lock(addedNamesMutex());
    auto& tables = addedNames();
    // Compares address and length, not contents: adding the same array twice has no effect, while
    // an equal copy elsewhere is stored again.
    for (const auto& table : tables)
        if (table.data() == names.data() && table.size() == names.size()) return;
    tables.push_back(names);
}

std::string describeHResult(HRESULT hr) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08X", static_cast<unsigned>(hr));
    if (const HResultName* found = findName(hr)) {
        const HResultName& entry = *found;
        std::string text;
        // Takes precedence over the system text: E_OUTOFMEMORY is listed here and also maps from
        // ENOMEM, and reads "out of memory".
        for (const auto& [code, words] : kTexts)
            if (code == hr) text = words;
        // E_FILE_NOT_FOUND, for one, has no entry in kTexts and gets the text of ENOENT.
        if (const int error = errnoOf(hr); text.empty() && error != 0) text = std::strerror(error);
        if (text.empty()) {
            // The name says it: "VFW_E_NO_AUDIO_HARDWARE" reads "no audio hardware".
            std::string_view name = entry.name;
            // Only a prefix at the very start is cut, and only one: E_PENDING reads "pending", but
            // DISP_E_OVERFLOW matches none and reads "disp e overflow".
            for (std::string_view prefix : {"VFW_E_", "VFW_S_", "E_", "S_"})
                if (name.starts_with(prefix)) {
                    name.remove_prefix(prefix.size());
                    break;
                }
            for (char c : name)
                text += c == '_' ? ' ' : static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        }
        return std::string(entry.name) + ": " + text + " (" + hex + ")";
    }
    // The mask drops the severity bits above the 13-bit facility field: an unnamed 0x80071234
    // gives 0x8007 & 0x1FFF = 7 and reads "failure of facility 7 (0x80071234)".
    const unsigned facility = (static_cast<std::uint32_t>(hr) >> 16) & 0x1FFF;
    return std::string(FAILED(hr) ? "failure" : "success") + " of facility " + std::to_string(facility) +
           " (" + hex + ")";
}

}  // namespace kel::base
