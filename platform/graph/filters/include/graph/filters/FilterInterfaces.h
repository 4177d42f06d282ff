#pragma once
// The interfaces the standard filters answer besides the graph's own: a seekable byte
// stream and the file sink of the file writer, the sample grabber and its callback, and
// the file output of the audio renderer. Its volume and balance (IBasicAudio, which the
// graph forwards) are in graph/GraphControl.h.

#include <cstdint>

#include "graph/Interfaces.h"

namespace kel::graph::filters {

using kel::com::IID;
using kel::com::IUnknown;

// A decoder dropped frames it could not decode: param1 is their number since the stream's
// start or last flush, sent at the stream's end.
inline constexpr LONG EC_AUDIO_FRAMES_DROPPED = EC_USER + 0x101;

inline constexpr DWORD STREAM_SEEK_SET = 0;
inline constexpr DWORD STREAM_SEEK_CUR = 1;
inline constexpr DWORD STREAM_SEEK_END = 2;

// A byte stream with a position; Read and Write move it by the count done.
struct IStream : IUnknown {
    static constexpr IID kIid = kel::base::makeGuid("{CFB4F24A-6726-485C-9403-33CA77BF8C25}");
    using Base = IUnknown;
    // S_FALSE when fewer than count bytes were left.
    virtual HRESULT Read(void* buffer, ULONG count, ULONG* done) = 0;
    virtual HRESULT Write(const void* buffer, ULONG count, ULONG* done) = 0;
    // STG_E_INVALIDFUNCTION (E_INVALIDARG here) for a position before the start.
    virtual HRESULT Seek(LONGLONG move, DWORD origin, std::uint64_t* position) = 0;
    virtual HRESULT SetSize(std::uint64_t size) = 0;
};

struct IFileSinkFilter : IUnknown {
    static constexpr IID kIid = kel::base::makeGuid("{332C8260-8C15-446D-A157-90D15C30D8B7}");
    using Base = IUnknown;
    virtual HRESULT SetFileName(const char16_t* fileName, const MediaType* type) = 0;
    // The name in task memory (CoTaskMemFree); type, when not null, receives the type.
    virtual HRESULT GetCurFile(char16_t** fileName, MediaType* type) = 0;
};

struct ISampleGrabberCB : IUnknown {
    static constexpr IID kIid = kel::base::makeGuid("{768854AF-1A0B-441A-82E5-6847150E8E72}");
    using Base = IUnknown;
    virtual HRESULT SampleCB(double time, IMediaSample* sample) = 0;
    virtual HRESULT BufferCB(double time, BYTE* buffer, LONG length) = 0;
};

struct ISampleGrabber : IUnknown {
    static constexpr IID kIid = kel::base::makeGuid("{E390C657-1C03-4824-A3DB-CDA6EBF72401}");
    using Base = IUnknown;
    // After the first sample the grabber ends the stream.
    virtual HRESULT SetOneShot(BOOL oneShot) = 0;
    // The type the input takes: fields left GUID_NULL are open.
    virtual HRESULT SetMediaType(const MediaType* type) = 0;
    virtual HRESULT GetConnectedMediaType(MediaType* type) = 0;
    virtual HRESULT SetBufferSamples(BOOL buffer) = 0;
    // buffer null: *size receives the bytes needed. E_INVALIDARG while nothing is buffered,
    // E_OUTOFMEMORY when *size is too small.
    virtual HRESULT GetCurrentBuffer(LONG* size, BYTE* buffer) = 0;
    virtual HRESULT GetCurrentSample(IMediaSample** sample) = 0;
    // which: 0 SampleCB, 1 BufferCB; called on the streaming thread.
    virtual HRESULT SetCallback(ISampleGrabberCB* callback, LONG which) = 0;
};

// The audio renderer writes a WAV file at this path instead of playing (set while
// stopped); a format change starts "<path stem>-2.wav", "-3" ...
struct IAudioFileOutput : IUnknown {
    static constexpr IID kIid = kel::base::makeGuid("{0001A803-FFF0-46AC-9E94-DAD0AC2F2707}");
    using Base = IUnknown;
    virtual HRESULT SetOutputFile(const char16_t* path) = 0;
    // The files written so far, one path per line, in task memory (CoTaskMemFree); the
    // error instead (and null) when a file could not be completed at the last stop.
    virtual HRESULT GetOutputFiles(char16_t** paths) = 0;
};

}  // namespace kel::graph::filters
