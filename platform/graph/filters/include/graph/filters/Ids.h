#pragma once
// Class ids, media subtypes, check bytes and merits of the standard filters.

#include "base/Guid.h"
#include "graph/Guids.h"

namespace kel::graph::filters {

using kel::base::GUID;

inline constexpr GUID CLSID_AsyncFileSource = kel::base::makeGuid("{E436EBB5-524F-11CE-9F53-0020AF0BA770}");
inline constexpr GUID CLSID_SampleGrabber = kel::base::makeGuid("{C1F400A0-3F08-11D3-9F0B-006008039E37}");
inline constexpr GUID CLSID_NullRenderer = kel::base::makeGuid("{C1F400A4-3F08-11D3-9F0B-006008039E37}");
inline constexpr GUID CLSID_FileWriter = kel::base::makeGuid("{4C833748-3ABA-426A-909C-7A21674BD23C}");
inline constexpr GUID CLSID_AudioRenderer = kel::base::makeGuid("{32D3EEE2-74B3-413F-A9F8-3113A7D3F204}");
inline constexpr GUID CLSID_VideoFrameSink = kel::base::makeGuid("{F6CCFB19-4067-45B8-AC00-8AE39C649B63}");
inline constexpr GUID CLSID_WaveParser = kel::base::makeGuid("{976F04C2-1091-4980-B306-99D30CAF949C}");
inline constexpr GUID CLSID_AacDecoder = kel::base::makeGuid("{35C91876-BA77-492E-8CEA-BB27B512DDF6}");
inline constexpr GUID CLSID_PcmConverter = kel::base::makeGuid("{EBCF48E0-389F-471A-AF98-2C2BAAD82CFB}");

// Raw AAC frames (wave format tag 0x00FF) and ADTS byte streams.
inline constexpr GUID MEDIASUBTYPE_AAC = fourccGuid(0x00FF);
inline constexpr GUID MEDIASUBTYPE_ADTS = kel::base::makeGuid("{6214B34B-F67C-4936-B623-DECDE75B90D3}");

// Check bytes under Media Type\{Stream}\{subtype}: offset,length,mask,value quadruples.
inline constexpr const char* kWaveCheckBytes = "0,4,,52494646,8,4,,57415645";
inline constexpr const char* kAdtsCheckBytes = "0,2,FFF6,FFF0";

inline constexpr unsigned kMeritPreferred = 0x800000;
inline constexpr unsigned kMeritNormal = 0x600000;
inline constexpr unsigned kMeritUnlikely = 0x400000;
inline constexpr unsigned kMeritDoNotUse = 0x200000;
// Tried before the other PCM transforms of normal merit.
inline constexpr unsigned kMeritPcmConverter = 0x600001;

}  // namespace kel::graph::filters
