#pragma once
// The interfaces of filters, pins, samples, allocators, clocks and graphs, with their
// structures and the event codes filters send to the graph. Times are in 100 ns units.

#include <cstdint>

#include "base/Event.h"
#include "base/Semaphore.h"
#include "com/Unknown.h"
#include "graph/MediaType.h"
#include "graph/Results.h"

namespace kel::graph {

using kel::base::GUID;
using kel::base::HRESULT;
using kel::com::BOOL;
using kel::com::BYTE;
using kel::com::CLSID;
using kel::com::DWORD;
using kel::com::IID;
using kel::com::IUnknown;
using kel::com::LONG;
using kel::com::UINT;
using kel::com::ULONG;

using REFERENCE_TIME = std::int64_t;
using LONGLONG = std::int64_t;
using LONG_PTR = std::intptr_t;
using DWORD_PTR = std::uintptr_t;

inline constexpr REFERENCE_TIME kUnits = 10'000'000;  // 100 ns units per second
inline constexpr REFERENCE_TIME kMaxTime = 0x7FFFFFFFFFFFFFFF;

enum FILTER_STATE { State_Stopped = 0, State_Paused = 1, State_Running = 2 };
enum PIN_DIRECTION { PINDIR_INPUT = 0, PINDIR_OUTPUT = 1 };

struct ALLOCATOR_PROPERTIES {
    LONG cBuffers = 0;
    LONG cbBuffer = 0;
    LONG cbAlign = 0;
    LONG cbPrefix = 0;
};

// Event codes a filter sends to the graph's IMediaEventSink.
inline constexpr LONG EC_COMPLETE = 0x01;
inline constexpr LONG EC_USERABORT = 0x02;
inline constexpr LONG EC_ERRORABORT = 0x03;
// A stream met an error it stepped over and goes on (param1: the error).
inline constexpr LONG EC_STREAM_ERROR_STILLPLAYING = 0x07;
inline constexpr LONG EC_LENGTH_CHANGED = 0x1E;
inline constexpr LONG EC_USER = 0x8000;

// IMemAllocator::GetBuffer flags
inline constexpr DWORD AM_GBF_NOWAIT = 4;

struct IBaseFilter;
struct IPin;
struct IFilterGraph;
struct IReferenceClock;

struct PIN_INFO {
    IBaseFilter* pFilter;  // with a reference for the caller
    PIN_DIRECTION dir;
    char16_t achName[128];
};

struct FILTER_INFO {
    char16_t achName[128];
    IFilterGraph* pGraph;  // with a reference for the caller, or null
};

struct IEnumMediaTypes : IUnknown {
    static constexpr IID kIid = kel::base::makeGuid("{EDB8F2B9-A12F-41A5-9FD3-8997E4695EBC}");
    using Base = IUnknown;
    // Each type is a new object for the caller to delete.
    virtual HRESULT Next(ULONG count, MediaType** types, ULONG* fetched) = 0;
    virtual HRESULT Skip(ULONG count) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumMediaTypes** clone) = 0;
};

struct IEnumPins : IUnknown {
    static constexpr IID kIid = kel::base::makeGuid("{D78285B1-F061-4E39-AFEF-12441A13BDA3}");
    using Base = IUnknown;
    virtual HRESULT Next(ULONG count, IPin** pins, ULONG* fetched) = 0;
    virtual HRESULT Skip(ULONG count) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumPins** clone) = 0;
};

struct IPin : IUnknown {
    static constexpr IID kIid = kel::base::makeGuid("{2802D14F-F9D7-4725-B983-BA6E18FB4E7C}");
    using Base = IUnknown;
    virtual HRESULT Connect(IPin* receivePin, const MediaType* type) = 0;
    virtual HRESULT ReceiveConnection(IPin* connector, const MediaType* type) = 0;
    virtual HRESULT Disconnect() = 0;
    virtual HRESULT ConnectedTo(IPin** pin) = 0;
    virtual HRESULT ConnectionMediaType(MediaType* type) = 0;
    virtual HRESULT QueryPinInfo(PIN_INFO* info) = 0;
    virtual HRESULT QueryDirection(PIN_DIRECTION* direction) = 0;
    virtual HRESULT QueryAccept(const MediaType* type) = 0;
    virtual HRESULT EnumMediaTypes(IEnumMediaTypes** types) = 0;
    virtual HRESULT EndOfStream() = 0;
    virtual HRESULT BeginFlush() = 0;
    virtual HRESULT EndFlush() = 0;
    virtual HRESULT NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) = 0;
};

struct IReferenceClock : IUnknown {
    static constexpr IID kIid = kel::base::makeGuid("{C11F0B35-C9F3-4CDD-A54A-35BB1FC8B117}");
    using Base = IUnknown;
    virtual HRESULT GetTime(REFERENCE_TIME* time) = 0;
    // Sets event once when the clock reaches base + offset.
    virtual HRESULT AdviseTime(REFERENCE_TIME base, REFERENCE_TIME offset, kel::base::Event* event,
                               DWORD_PTR* cookie) = 0;
    // Releases semaphore at start and every period after it.
    virtual HRESULT AdvisePeriodic(REFERENCE_TIME start, REFERENCE_TIME period,
                                   kel::base::Semaphore* semaphore, DWORD_PTR* cookie) = 0;
    virtual HRESULT Unadvise(DWORD_PTR cookie) = 0;
};

struct IPersist : IUnknown {
    static constexpr IID kIid = kel::base::makeGuid("{2B8D2697-2D09-49C5-96DD-FA55A84C9D3D}");
    using Base = IUnknown;
    virtual HRESULT GetClassID(CLSID* clsid) = 0;
};

struct IMediaFilter : IPersist {
    static constexpr IID kIid = kel::base::makeGuid("{C6E58263-B87F-4C7E-B8AB-6D90CA66D4CD}");
    using Base = IPersist;
    virtual HRESULT Stop() = 0;
    virtual HRESULT Pause() = 0;
    virtual HRESULT Run(REFERENCE_TIME start) = 0;
    virtual HRESULT GetState(DWORD timeoutMs, FILTER_STATE* state) = 0;
    virtual HRESULT SetSyncSource(IReferenceClock* clock) = 0;
    virtual HRESULT GetSyncSource(IReferenceClock** clock) = 0;
};

struct IBaseFilter : IMediaFilter {
    static constexpr IID kIid = kel::base::makeGuid("{DA5476BA-6058-42FA-A16B-B81B0236F9E5}");
    using Base = IMediaFilter;
    virtual HRESULT EnumPins(IEnumPins** pins) = 0;
    virtual HRESULT QueryFilterInfo(FILTER_INFO* info) = 0;
    // The graph is not referenced: it owns the filter.
    virtual HRESULT JoinFilterGraph(IFilterGraph* graph, const char16_t* name) = 0;
};

struct IMediaSample : IUnknown {
    static constexpr IID kIid = kel::base::makeGuid("{83322820-51E6-44B0-B7D2-B60C54289F8B}");
    using Base = IUnknown;
    virtual HRESULT GetPointer(BYTE** buffer) = 0;
    virtual LONG GetSize() = 0;
    // VFW_E_SAMPLE_TIME_NOT_SET without a start; VFW_S_NO_STOP_TIME with a start only.
    virtual HRESULT GetTime(REFERENCE_TIME* start, REFERENCE_TIME* stop) = 0;
    // A null start clears both times; a null stop sets the start only.
    virtual HRESULT SetTime(const REFERENCE_TIME* start, const REFERENCE_TIME* stop) = 0;
    virtual HRESULT IsSyncPoint() = 0;
    virtual HRESULT SetSyncPoint(BOOL sync) = 0;
    virtual HRESULT IsPreroll() = 0;
    virtual HRESULT SetPreroll(BOOL preroll) = 0;
    virtual LONG GetActualDataLength() = 0;
    virtual HRESULT SetActualDataLength(LONG length) = 0;
    // S_FALSE and null when no type is attached; else a copy for the caller to delete.
    virtual HRESULT GetMediaType(MediaType** type) = 0;
    virtual HRESULT SetMediaType(const MediaType* type) = 0;
    virtual HRESULT IsDiscontinuity() = 0;
    virtual HRESULT SetDiscontinuity(BOOL discontinuity) = 0;
};

struct IMemAllocator : IUnknown {
    static constexpr IID kIid = kel::base::makeGuid("{9A4B916F-231A-4436-9662-0CE2E9D258E1}");
    using Base = IUnknown;
    virtual HRESULT SetProperties(const ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) = 0;
    virtual HRESULT GetProperties(ALLOCATOR_PROPERTIES* properties) = 0;
    virtual HRESULT Commit() = 0;
    virtual HRESULT Decommit() = 0;
    virtual HRESULT GetBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* stop,
                              DWORD flags) = 0;
    virtual HRESULT ReleaseBuffer(IMediaSample* sample) = 0;
};

struct IMemInputPin : IUnknown {
    static constexpr IID kIid = kel::base::makeGuid("{810AB12D-768D-489F-9F0B-D68F9F4D9491}");
    using Base = IUnknown;
    virtual HRESULT GetAllocator(IMemAllocator** allocator) = 0;
    virtual HRESULT NotifyAllocator(IMemAllocator* allocator, BOOL readOnly) = 0;
    virtual HRESULT GetAllocatorRequirements(ALLOCATOR_PROPERTIES* properties) = 0;
    virtual HRESULT Receive(IMediaSample* sample) = 0;
    virtual HRESULT ReceiveCanBlock() = 0;
};

struct IMediaEventSink : IUnknown {
    static constexpr IID kIid = kel::base::makeGuid("{43890DCA-3090-4D09-8A19-9AF6D0EB15F9}");
    using Base = IUnknown;
    virtual HRESULT Notify(LONG code, LONG_PTR param1, LONG_PTR param2) = 0;
};

enum QualityMessageType { Famine = 0, Flood = 1 };
struct Quality {
    QualityMessageType Type;
    LONG Proportion;  // 1000 = keeping up
    REFERENCE_TIME Late;
    REFERENCE_TIME TimeStamp;
};

struct IQualityControl : IUnknown {
    static constexpr IID kIid = kel::base::makeGuid("{475FBFE5-3F26-4B8F-A06D-76C9754E406C}");
    using Base = IUnknown;
    virtual HRESULT Notify(IBaseFilter* self, Quality quality) = 0;
    virtual HRESULT SetSink(IQualityControl* sink) = 0;
};

struct IEnumFilters : IUnknown {
    static constexpr IID kIid = kel::base::makeGuid("{0DFAAA55-1214-4B99-916E-A08FB14F0968}");
    using Base = IUnknown;
    virtual HRESULT Next(ULONG count, IBaseFilter** filters, ULONG* fetched) = 0;
    virtual HRESULT Skip(ULONG count) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumFilters** clone) = 0;
};

struct IFilterGraph : IUnknown {
    static constexpr IID kIid = kel::base::makeGuid("{E92142C1-1DB1-4C92-A59A-66178037E435}");
    using Base = IUnknown;
    virtual HRESULT AddFilter(IBaseFilter* filter, const char16_t* name) = 0;
    virtual HRESULT RemoveFilter(IBaseFilter* filter) = 0;
    virtual HRESULT EnumFilters(IEnumFilters** filters) = 0;
    virtual HRESULT FindFilterByName(const char16_t* name, IBaseFilter** filter) = 0;
    virtual HRESULT ConnectDirect(IPin* output, IPin* input, const MediaType* type) = 0;
    virtual HRESULT Reconnect(IPin* pin) = 0;
    virtual HRESULT Disconnect(IPin* pin) = 0;
    virtual HRESULT SetDefaultSyncSource() = 0;
};

struct IGraphBuilder : IFilterGraph {
    static constexpr IID kIid = kel::base::makeGuid("{96AB47A2-A331-406A-8EB7-F191983ABB19}");
    using Base = IFilterGraph;
    virtual HRESULT Connect(IPin* output, IPin* input) = 0;
    virtual HRESULT Render(IPin* output) = 0;
    virtual HRESULT RenderFile(const char16_t* file, const char16_t* playList) = 0;
    // Adds the source filter that RenderFile would choose for file, loaded with it and
    // named filterName (null: the file's name), and returns it with a reference in *filter.
    virtual HRESULT AddSourceFilter(const char16_t* file, const char16_t* filterName,
                                    IBaseFilter** filter) = 0;
};

struct IFilterGraph2 : IGraphBuilder {
    static constexpr IID kIid = kel::base::makeGuid("{0AFA0EFE-4A93-4D42-94E9-BADE6C5BD1F7}");
    using Base = IGraphBuilder;
    // Reconnects pin and its peer with type (null: negotiated again), synchronously.
    virtual HRESULT ReconnectEx(IPin* pin, const MediaType* type) = 0;
};

// Answered by an output pin that builds the graph downstream of itself.
struct IStreamBuilder : IUnknown {
    static constexpr IID kIid = kel::base::makeGuid("{E0126431-73E3-4762-A4BC-51D5F0570326}");
    using Base = IUnknown;
    virtual HRESULT Render(IPin* output, IGraphBuilder* graph) = 0;
    virtual HRESULT Backout(IPin* output, IGraphBuilder* graph) = 0;
};

}  // namespace kel::graph
