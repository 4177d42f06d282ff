/*
 * Gives the result codes of the media graph as compile-time constants and makes their names known
 * to describeHResult while static objects are initialised. A code's top bit tells failure from
 * success, so the constants fall into a block that starts 0x8004 and fails FAILED checks, and a
 * block that starts 0x0004 and passes them. Callers compare against a constant by its full value.
 * The names take a separate path: resultNames hands out a table, and the initialiser at the end
 * passes it on, so a constant alone has no name at run time.
 */
#pragma once
// The media graph's result codes, with the numeric values the published interfaces
// define, and their names for describeHResult.

#include <span>

#include "base/HResult.h"

namespace kel::graph {

using kel::base::HRESULT;

// Each value packs three parts: the severity in bit 31, facility 4 (interface-specific) in the
// upper half, and the code in the low 16 bits. Here 0x80040200 is failure, facility 4, code
// 0x0200. The literal is unsigned and exceeds the range of a signed 32-bit HRESULT, so the cast
// keeps the bits and yields a negative number, -2147220992, which is what FAILED tests for.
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
// The numbering jumps here from 0x0219 to 0x0223, and again further down. Values are therefore
// written out in full; counting on from the neighbour above would give a wrong code, in this case
// 0x021A.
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
// Not the same code as VFW_E_INVALIDMEDIATYPE (0x80040200), although the names differ only by
// underscores. A check for one does not match the other, so take care which of them a callee
// returns.
inline constexpr HRESULT VFW_E_INVALID_MEDIA_TYPE = static_cast<HRESULT>(0x80040248u);
inline constexpr HRESULT VFW_E_SAMPLE_TIME_NOT_SET = static_cast<HRESULT>(0x80040249u);
inline constexpr HRESULT VFW_E_MEDIA_TIME_NOT_SET = static_cast<HRESULT>(0x80040251u);
inline constexpr HRESULT VFW_E_NO_TIME_FORMAT_SET = static_cast<HRESULT>(0x80040252u);
inline constexpr HRESULT VFW_E_NO_DECOMPRESSOR = static_cast<HRESULT>(0x80040255u);
inline constexpr HRESULT VFW_E_NO_AUDIO_HARDWARE = static_cast<HRESULT>(0x80040256u);
inline constexpr HRESULT VFW_E_UNSUPPORTED_AUDIO = static_cast<HRESULT>(0x8004025Cu);
inline constexpr HRESULT VFW_E_UNSUPPORTED_VIDEO = static_cast<HRESULT>(0x8004025Du);
inline constexpr HRESULT VFW_E_NOT_IN_GRAPH = static_cast<HRESULT>(0x8004025Fu);
// Distinct from VFW_E_NO_TIME_FORMAT_SET, which is 0x80040252; a comparison with one misses the
// other.
inline constexpr HRESULT VFW_E_NO_TIME_FORMAT = static_cast<HRESULT>(0x80040261u);
inline constexpr HRESULT VFW_E_READ_ONLY = static_cast<HRESULT>(0x80040262u);
inline constexpr HRESULT VFW_E_BUFFER_UNDERFLOW = static_cast<HRESULT>(0x80040264u);
inline constexpr HRESULT VFW_E_UNSUPPORTED_STREAM = static_cast<HRESULT>(0x80040265u);
inline constexpr HRESULT VFW_E_NO_TRANSPORT = static_cast<HRESULT>(0x80040266u);

// From here on bit 31 is clear: SUCCEEDED accepts these codes, yet none of them equals S_OK, which
// is zero. A caller that tests for S_OK takes them for something else, and one that tests only
// SUCCEEDED loses what they report. This one has code 0x0103, outside the range from 0x0200 up
// that the others use.
inline constexpr HRESULT VFW_S_NO_MORE_ITEMS = static_cast<HRESULT>(0x00040103u);
// Shares the code 0x022D with VFW_E_DUPLICATE_NAME and differs from it in the severity bit alone.
// Comparing just the low 16 bits would confuse a failed call with one that went through.
inline constexpr HRESULT VFW_S_DUPLICATE_NAME = static_cast<HRESULT>(0x0004022Du);
// Success and failure codes draw on one number sequence: 0x0237 fills part of the gap between
// VFW_E_ADVISE_ALREADY_SET (0x0236) and VFW_E_NO_ADVISE_SET (0x0239). Look through both blocks
// before taking a number as free.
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

// The names above; describeHResult knows them in every program and library that includes
// this header.
std::span<const kel::base::HResultName> resultNames();
// The comma expression calls addHResultNames for its effect and then yields true, so the value
// says nothing about whether the names were accepted. Being inline, the variable is one object for
// all the translation units of a program, and its initialiser runs once however often the header
// is included. It runs during dynamic initialisation, so static initialisers in a translation unit
// without this header may come earlier and find the names absent.
inline const bool kResultNamesAdded = (kel::base::addHResultNames(resultNames()), true);

}  // namespace kel::graph
