#pragma once
// Filter registration: what a filter's pins take and give and how much the graph should
// prefer it (merit), kept in the registry store under "Filter Mapper\{clsid}", and the
// search the graph manager uses to find filters for a media type.

#include <vector>

#include "com/ComObject.h"
#include "graph/Interfaces.h"

namespace kel::graph {

inline constexpr CLSID CLSID_FilterMapper2 = kel::base::makeGuid("{55B8F371-D4AC-4F25-A038-BD197F262040}");

// Merits by value: the graph manager inserts filters above MERIT_DO_NOT_USE only.
inline constexpr DWORD MERIT_PREFERRED = 0x800000;
inline constexpr DWORD MERIT_NORMAL = 0x600000;
inline constexpr DWORD MERIT_UNLIKELY = 0x400000;
inline constexpr DWORD MERIT_DO_NOT_USE = 0x200000;

struct PinTypes {
    const GUID* major;  // null or GUID_NULL: any
    const GUID* sub;
};

struct PinSetup {
    const char16_t* name;
    BOOL rendered;
    BOOL output;
    BOOL zero;
    BOOL many;
    const CLSID* connectsToFilter;  // or null
    UINT typeCount;
    const PinTypes* types;
};

struct FilterSetup {
    const CLSID* clsid;
    const char16_t* name;
    DWORD merit;
    UINT pinCount;
    const PinSetup* pins;
};

struct IFilterMapper2 : IUnknown {
    static constexpr IID kIid = kel::base::makeGuid("{55BDADAA-8EAB-4461-86F2-860EBF0EA885}");
    using Base = IUnknown;
    virtual HRESULT RegisterFilter(const FilterSetup* setup) = 0;
    // S_FALSE when it was not registered.
    virtual HRESULT UnregisterFilter(const CLSID& clsid) = 0;
    // Filters of at least minMerit with an input taking inMajor/inSub and an output giving
    // outMajor/outSub (a null pointer asks nothing of that side), highest merit first.
    // found receives up to capacity of them, count how many there are.
    virtual HRESULT EnumMatchingFilters(DWORD minMerit, const GUID* inMajor, const GUID* inSub,
                                        const GUID* outMajor, const GUID* outSub, ULONG capacity,
                                        CLSID* found, ULONG* count) = 0;
};

// Lets a filter register itself from its setup data.
struct IAMovieSetup : IUnknown {
    static constexpr IID kIid = kel::base::makeGuid("{F25D235A-E94F-42F9-9F35-25E7D8318980}");
    using Base = IUnknown;
    virtual HRESULT Register() = 0;
    virtual HRESULT Unregister() = 0;
};

class FilterMapper : public kel::com::ComObject<IFilterMapper2> {
public:
    explicit FilterMapper(IUnknown* outer = nullptr);
    HRESULT RegisterFilter(const FilterSetup* setup) override;
    HRESULT UnregisterFilter(const CLSID& clsid) override;
    HRESULT EnumMatchingFilters(DWORD minMerit, const GUID* inMajor, const GUID* inSub, const GUID* outMajor,
                                const GUID* outSub, ULONG capacity, CLSID* found, ULONG* count) override;

    // The same search as a list.
    static std::vector<CLSID> matching(DWORD minMerit, const GUID* inMajor, const GUID* inSub,
                                       const GUID* outMajor = nullptr, const GUID* outSub = nullptr);
};

}  // namespace kel::graph
