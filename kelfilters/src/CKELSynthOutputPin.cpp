/*
 * Renders synthesizer output on a worker thread and delivers it downstream frame by frame. Active
 * creates the thread and sends CmdInit, then CmdPause, which starts the processing loop; Inactive
 * sends CmdStop, then CmdExit. Each round of the loop has the input pin process the ticks before
 * the frame's stop time, renders that frame and then advances the synthesizer. Commands are polled
 * between frames, and the ones that end the loop are answered by the thread procedure.
 */
#include "CKELSynthOutputPin.h"

#include "CKELSynthFilter.h"
#include "CKELSynthInputPin.h"
#include "base/CriticalSection.h"
#include "graph/FormatBlocks.h"
#include "graph/Guids.h"

namespace kel::filters {

using namespace kel::base;
using namespace kel::graph;

namespace {

// After the last note-off, frames go on until one is silent, for at most this long.
constexpr std::int64_t kTailLimit = 3 * kUnits;

}  // namespace

CKELSynthOutputPin::CKELSynthOutputPin(CKELSynthFilter& filter)
    : BaseOutputPin(filter, u"KEL Synth Output Pin"), m_synth(filter) {}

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

// Offers one type, at position 0: 16-bit stereo PCM at the rate last given to SetRate.
HRESULT CKELSynthOutputPin::GetMediaType(int position, MediaType* type) {
    if (position < 0) return E_INVALIDARG;
    if (position > 0) return VFW_S_NO_MORE_ITEMS;
    if (type == nullptr) return E_POINTER;
    *type = MediaType(MEDIATYPE_Audio, MEDIASUBTYPE_PCM, FORMAT_WaveFormatEx,
                      writeWaveFormatEx(pcmFormat(m_rate, 2, 16)));
    return S_OK;
}

HRESULT CKELSynthOutputPin::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
    if (allocator == nullptr) return E_POINTER;
    // Asks for two buffers of 1,048,575 bytes each and keeps the prefix the other side requested,
    // or none when there is no request.
    ALLOCATOR_PROPERTIES wanted{2, 0xFFFFF, 1, request != nullptr ? request->cbPrefix : 0};
    ALLOCATOR_PROPERTIES actual{};
    if (HRESULT hr = allocator->SetProperties(&wanted, &actual); FAILED(hr)) return hr;
    // An allocator may succeed with smaller buffers than asked, so the size it really granted is
    // checked as well.
    return actual.cbBuffer < wanted.cbBuffer ? E_FAIL : S_OK;
}

HRESULT CKELSynthOutputPin::Active() {
    if (threadExists()) return S_FALSE;
    if (!isConnected()) return S_OK;
    if (HRESULT hr = BaseOutputPin::Active(); FAILED(hr)) return hr;
    if (!create()) return E_FAIL;
    // CmdInit has to come first, since the worker refuses every other command until it has seen
    // it.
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

DWORD CKELSynthOutputPin::threadProc() {
    // Waits for CmdInit. CmdExit is also answered with E_UNEXPECTED here, but it still ends the
    // thread.
    for (;;) {
        const DWORD command = getRequest();
        if (command == CmdInit) break;
        reply(E_UNEXPECTED);
        if (command == CmdExit) return 1;
    }
    reply(S_OK);
    for (;;) {
        const DWORD command = getRequest();
        if (command == CmdPause || command == CmdRun) {
            // The reply goes out before the loop starts; otherwise the caller would stay blocked
            // in callWorker for as long as the stream plays. When the loop ends, the thread comes
            // back here and waits for the next command.
            reply(S_OK);
            DoBufferProcessingLoop();
        } else if (command == CmdStop) {
            reply(S_OK);
        } else if (command == CmdExit) {
            reply(S_OK);
            return 0;
        } else if (command == CmdRestart) {
            // Runs while no frame is being rendered, because the loop has already returned. The
            // reply follows the restart, so the caller knows that it is done.
            m_synth.Restart();
            reply(S_OK);
        } else {
            reply(E_NOTIMPL);
        }
    }
}

HRESULT CKELSynthOutputPin::DoBufferProcessingLoop() {
    CKELSynthInputPin& input = m_synth.input();
    bool tailEnded = false;          // every note-off is out after the end of the stream
    std::int64_t lastNoteOffAt = 0;  // frame start when that was first seen
    for (;;) {
        DWORD command = 0;
        if (checkRequest(&command)) {
            if (command == CmdPause || command == CmdRun) {
                reply(S_OK);
                // Already running, so pause and run need only an answer.
                continue;
            }
            // Left unanswered on purpose: threadProc fetches the same request again, carries it
            // out and replies.
            if (command == CmdStop || command == CmdExit || command == CmdRestart) return S_FALSE;
            reply(E_UNEXPECTED);
            continue;
        }
        // A new timeline can bring new notes, so an end of the music noted earlier no longer
        // counts.
        if (input.ApplyPendingReset()) tailEnded = false;
        if (!input.isConnected() || input.IsStopped()) {
            DeliverEndOfStream();
            return S_OK;
        }
        const HRESULT processed = input.ProcessUntil(m_synth.FrameStop());
        // Back to the top without rendering, so that a pending reset is applied before the next
        // frame.
        if (processed == CKELSynthInputPin::kRestarted) continue;
        if (processed == CKELSynthInputPin::kEnded) {
            DeliverEndOfStream();
            return S_OK;
        }
        if (FAILED(processed)) {
            // Pauses briefly before the next try rather than spinning; an arriving command cuts
            // the wait short.
            requestEvent().wait(1);
            continue;
        }
        bool silent = false;
        // Notes can still be sounding after the stream has ended, so the tail starts only once no
        // note-off is outstanding.
        const bool inTail = input.InTail() && !input.NotesPending();
        if (inTail && !tailEnded) {
            tailEnded = true;
            lastNoteOffAt = m_synth.FrameStart();
        }
        HRESULT hr = m_synth.RenderFrame(silent, true);
        if (hr == S_FALSE) {
            DeliverEndOfStream();
            return S_OK;
        }
        if (FAILED(hr)) {
            // The end of stream is delivered on errors too, before the graph is told to abort with
            // the failure code.
            DeliverEndOfStream();
            m_filter.NotifyEvent(EC_ERRORABORT, hr, 0);
            return hr;
        }
        // Advancing before the test below makes FrameStart the end of the frame just rendered, so
        // that frame counts towards the limit.
        m_synth.AdvanceFrame();
        // The music ends once the last note has died away, or at the limit after its note-off.
        if (tailEnded && (silent || m_synth.FrameStart() - lastNoteOffAt >= kTailLimit)) {
            DeliverEndOfStream();
            return S_OK;
        }
    }
}

}  // namespace kel::filters
