/*
 * Runs the worker thread that paces the whole filter. For each frame, BeforeFill applies a pending
 * reset and plays the ticks that start before the frame's end, then Produce renders, delivers and
 * moves to the next frame. Active and Inactive start and end the thread, while flushes command it
 * through the filter. After the input has ended, frames continue until the sound has died away or
 * a time limit is reached.
 */
#include "CKELSynthOutputPin.h"

#include "base/CriticalSection.h"
#include "graph/FormatBlocks.h"
#include "graph/Guids.h"
#include "kelsynthfilter/CKELSynthFilter.h"
#include "kelsynthfilter/CKELSynthInputPin.h"

namespace kel::synthfilter {

using kel::base::HRESULT;

using namespace kel::base;
using namespace kel::graph;

namespace {

// After the last note-off, frames go on until one is silent, for at most this long.
constexpr std::int64_t kTailLimit = 3 * kUnits;

}  // namespace

// Pause and run are absent from leaveLoop, so they do not end a loop that is already streaming.
const StreamingProtocol CKELSynthOutputPin::kProtocol{
    .init = CmdInit,
    .pause = CmdPause,
    .run = CmdRun,
    .stop = CmdStop,
    .exit = CmdExit,
    .restart = CmdRestart,
    .leaveLoop = commandBit(CmdStop) | commandBit(CmdExit) | commandBit(CmdRestart),
    .exitBeforeInit = StreamingProtocol::ExitBeforeInit::RefusedEndsThread,
};

CKELSynthOutputPin::CKELSynthOutputPin(CKELSynthFilter& filter)
    : BaseOutputPin(filter, u"KEL Synth Output Pin"), StreamingWorker(kProtocol), m_synth(filter) {}

CKELSynthOutputPin::~CKELSynthOutputPin() {
    if (threadExists()) {
        callWorker(CmdExit);
        close();
    }
}

HRESULT CKELSynthOutputPin::CheckMediaType(const MediaType& type) {
    return type.majortype == MEDIATYPE_Audio && type.subtype == MEDIASUBTYPE_PCM &&
                   type.formattype == FORMAT_WaveFormatEx && type.formatSize() == kWaveFormatExSize
               ? S_OK
               : VFW_E_TYPE_NOT_ACCEPTED;
}

// Offers a single type, stereo at 16 bits. Its rate is 22050 until ConfigureSynth sets the
// synthesizer's own.
HRESULT CKELSynthOutputPin::GetMediaType(int position, MediaType* type) {
    if (position < 0) return E_INVALIDARG;
    if (position > 0) return VFW_S_NO_MORE_ITEMS;
    if (type == nullptr) return E_POINTER;
    *type = MediaType(MEDIATYPE_Audio, MEDIASUBTYPE_PCM, FORMAT_WaveFormatEx,
                      writeWaveFormatEx(pcmFormat(m_rate, 2, 16)));
    return S_OK;
}

HRESULT CKELSynthOutputPin::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
    return RequestExactBuffers(allocator, 2, 0xFFFFF, request != nullptr ? request->cbPrefix : 0);
}

// An unconnected pin succeeds without a thread, and a thread that already exists gives S_FALSE. If
// the init command fails, the thread is closed again so that none is left behind.
HRESULT CKELSynthOutputPin::Active() {
    if (threadExists()) return S_FALSE;
    if (!isConnected()) return S_OK;
    if (HRESULT hr = BaseOutputPin::Active(); FAILED(hr)) return hr;
    if (!create()) return E_FAIL;
    if (HRESULT hr = callWorker(CmdInit); FAILED(hr)) {
        close();
        return hr;
    }
    return callWorker(CmdPause);
}

HRESULT CKELSynthOutputPin::Inactive() {
    if (!isConnected()) return S_OK;
    HRESULT hr = BaseOutputPin::Inactive();
    if (threadExists()) {
        callWorker(CmdStop);
        callWorker(CmdExit);
        close();
    }
    return hr;
}

void CKELSynthOutputPin::OnRestart() {
    m_synth.Restart();
}

HRESULT CKELSynthOutputPin::OnThreadStartPlay() {
    m_tailEnded = false;
    m_lastNoteOffAt = 0;
    return S_OK;
}

StreamStep CKELSynthOutputPin::BeforeFill() {
    CKELSynthInputPin& input = m_synth.input();
    // A reset starts a new timeline, so the end of the previous music no longer counts.
    if (input.ApplyPendingReset()) m_tailEnded = false;
    if (!input.isConnected() || input.IsStopped()) return StreamStep::endOfStream();
    const HRESULT processed = input.ProcessUntil(m_synth.FrameStop());
    // The reset is still pending here; yielding lets the next pass apply it before another tick is
    // played.
    if (processed == CKELSynthInputPin::kRestarted) return StreamStep::yield();
    if (processed == CKELSynthInputPin::kEnded) return StreamStep::endOfStream();
    if (FAILED(processed)) {
        // Waits briefly for a command before trying again, so that a lasting failure does not keep
        // the thread spinning.
        WaitForCommand(1);
        return StreamStep::yield();
    }
    return StreamStep::goOn();
}

StreamStep CKELSynthOutputPin::Produce() {
    CKELSynthInputPin& input = m_synth.input();
    bool silent = false;
    // The end of the stream is not enough: notes may still be sounding, and their note-offs need
    // further ticks.
    const bool inTail = input.InTail() && !input.NotesPending();
    if (inTail && !m_tailEnded) {
        m_tailEnded = true;
        // Recorded once, at the first frame that finds no note left, so the limit is measured from
        // a fixed point.
        m_lastNoteOffAt = m_synth.FrameStart();
    }
    const HRESULT hr = m_synth.RenderFrame(silent, true);
    // The receiver wants no more data, which ends the stream without being an error.
    if (hr == S_FALSE) return StreamStep::endOfStream();
    if (FAILED(hr)) return StreamStep::abort(hr);
    // Comes before the limit check, which therefore measures up to the end of the frame just
    // rendered.
    m_synth.AdvanceFrame();
    // The music ends once the last note has died away, or at the limit after its note-off.
    if (m_tailEnded && (silent || m_synth.FrameStart() - m_lastNoteOffAt >= kTailLimit))
        return StreamStep::endOfStream();
    return StreamStep::goOn();
}

}  // namespace kel::synthfilter
