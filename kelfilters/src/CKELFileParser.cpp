/*
 * Loads a whole file from an upstream pin into memory, turns it into an event model and exposes
 * that model as output pins. LoadFile reads the bytes, LoadBytes parses them, ScanMedia derives
 * flags and the duration from the events, and CreatePrimaryPins opens pins for the flags found.
 * Further pins for text, pictures and coded audio are added when a mixer pin connects. A seek
 * stores the new times, stops the pin threads and moves the pins; the next Run starts the threads
 * again. The model, flags, sizes and times are shared state guarded by m_filterLock, which is not
 * held while pins are flushed for a seek.
 */
#include "CKELFileParser.h"

#include <algorithm>
#include <cstring>

#include "CKELFileParserInputPin.h"
#include "CKELStreamPin.h"
#include "KelFilterSetup.h"
#include "KelFormatBlocks.h"
#include "base/CriticalSection.h"
#include "com/Bstr.h"
#include "com/DispatchBinding.h"
#include "graph/GraphHelpers.h"
#include "graph/Guids.h"
#include "kelaudio/AdpcmReblock.h"
#include "kelfilters/KelFilterIds.h"
#include "kelmodel/KelChunkAnimation.h"
#include "kelmodel/KelConstants.h"
#include "kelmodel/KelEventAnimPkt.h"
#include "kelmodel/KelEventPicturePkt.h"
#include "kelmodel/KelEventWavePkt.h"
#include "kelmodel/KelHeaderCharSet.h"
#include "kelmodel/KelHeaderString.h"
#include "kelschedule/CKELSynthScheduler.h"

namespace kel::filters {

using kel::audio::ReblockAdpcmPackets;
using kel::schedule::CKELEventScheduler;
using kel::schedule::CKELSynthScheduler;

using namespace kel::base;
using namespace kel::graph;
using namespace kel::model;
using kel::com::ComPtr;

namespace {

// GetCurrentPosition and SetRate return E_NOTIMPL, so neither ability is announced here.
constexpr DWORD kCapabilities =
    AM_SEEKING_CanSeekAbsolute | AM_SEEKING_CanGetStopPos | AM_SEEKING_CanGetDuration;

// Dereferences the pointer at once; callers must rule out null first, as the seeking methods do.
bool isMediaTime(const GUID* format) {
    return *format == TIME_FORMAT_MEDIA_TIME;
}

}  // namespace

CKELFileParser::CKELFileParser(kel::com::IUnknown* outer)
    : Implements(CLSID_KELFileParser, u"KEL File Parser Filter", outer),
      m_input(std::make_unique<CKELFileParserInputPin>(*this)) {}

// Peers are disconnected while the filter is still whole, before its members are destroyed.
CKELFileParser::~CKELFileParser() {
    destroyOutputPins();
}

int CKELFileParser::GetPinCount() {
    return static_cast<int>(m_pins.size()) + 1;
}

// Index 0 is the input pin and output pins follow from 1. With three output pins, indexes 1 to 3
// map to m_pins[0] to m_pins[2], and 4 gives null.
BasePin* CKELFileParser::GetPin(int index) {
    if (index == 0) return m_input.get();
    if (index < 0 || index > static_cast<int>(m_pins.size())) return nullptr;
    return m_pins[static_cast<std::size_t>(index - 1)].get();
}

const FilterSetup* CKELFileParser::GetSetupData() {
    return &kParserSetup;
}

// State

HRESULT CKELFileParser::Stop() {
    HRESULT hr = BaseFilter::Stop();
    // Set even if the base class reports a failure, so a later Run still tries to restart the
    // threads.
    m_restartOnRun = true;
    return hr;
}

HRESULT CKELFileParser::Pause() {
    HRESULT hr = BaseFilter::Pause();
    // After this, Run restarts nothing unless a Stop or a seek sets the flag again.
    m_restartOnRun = false;
    return hr;
}

HRESULT CKELFileParser::Run(REFERENCE_TIME start) {
    {
        // The lock covers the flag and the walk over the pins, and is released before the base
        // class runs.
        ScopedLock lock(m_filterLock);
        if (m_restartOnRun) {
            // A seek stops the loop of each pin that has a thread, and this starts it again. Pins
            // without a thread are passed over.
            for (auto& pin : m_pins)
                if (pin->threadExists()) pin->RunThread();
            m_restartOnRun = false;
        }
    }
    return BaseFilter::Run(start);
}

// Loading

void CKELFileParser::ResetState() {
    // Forgets the loaded content but leaves the pins, the callback and the enabled media list
    // alone. Zeroing the size also lets the next load compute it anew.
    ScopedLock lock(m_filterLock);
    m_file.clear();
    m_flags.fill(false);
    m_mixerRenderInProgress = false;
    m_width = m_height = 0;
    m_charSet = 0;
    m_duration = m_start = m_stop = 0;
}

void CKELFileParser::destroyOutputPins() {
    for (auto& pin : m_pins) {
        // The reference keeps the peer alive through both calls. Both ends must be disconnected,
        // since each pin holds its own record of the connection.
        if (ComPtr<IPin> peer{pin->connected()}) {
            peer->Disconnect();
            pin->Disconnect();
        }
    }
    // Others may still hold a pin of the old set (its references count on the filter): the
    // pins are kept until the filter goes, only out of the pin list.
    for (auto& pin : m_pins) m_retiredPins.push_back(std::move(pin));
    // The moves leave null pointers behind, so the list is emptied before anything walks it again.
    m_pins.clear();
    // A changed version tells pin enumerators that their view of the pin list is out of date.
    incrementPinVersion();
}

HRESULT CKELFileParser::LoadFile(IPin* upstream) {
    ComPtr<IAsyncReader> reader;
    if (upstream == nullptr) return E_POINTER;
    if (HRESULT hr = upstream->QueryInterface(IAsyncReader::kIid, reader.putVoid()); FAILED(hr)) return hr;
    LONGLONG total = 0, available = 0;
    if (HRESULT hr = reader->Length(&total, &available); FAILED(hr)) return hr;
    // SyncRead takes its length as a 32-bit signed LONG, so 0x7FFFFFFF bytes is the most one read
    // can ask for.
    if (total < 0 || total > 0x7FFFFFFF) return VFW_E_UNSUPPORTED_STREAM;
    std::vector<std::uint8_t> bytes;
    try {
        bytes.resize(static_cast<std::size_t>(total));
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    // An empty source skips the read; LoadBytes then rejects it for being shorter than 8 bytes.
    if (total > 0) {
        HRESULT hr = reader->SyncRead(0, static_cast<LONG>(total), bytes.data());
        if (FAILED(hr)) return hr;
        // A success code other than S_OK can mean a short read, which would leave zeros at the end
        // of the buffer, so it is refused.
        if (hr != S_OK) return VFW_E_UNSUPPORTED_STREAM;
    }
    return LoadBytes(bytes);
}

HRESULT CKELFileParser::LoadBytes(std::span<const std::uint8_t> bytes) {
    ScopedLock lock(m_filterLock);
    bool handedTimesSet = false;
    // A model that is already parsed may be returned here and then takes the place of the parse
    // below. The flag tells whether its event times are still to be computed.
    std::unique_ptr<KelFile> handed = takeParsedContent(bytes, handedTimesSet);
    // Rejection at this point leaves the previous content and pins in place, unlike a failure
    // further down. The size test comes first so that the compare stays inside the buffer.
    if (bytes.size() < 8 || std::memcmp(bytes.data(), "ludo", 4) != 0) return VFW_E_UNSUPPORTED_STREAM;
    try {
        m_file = KelFile();
        destroyOutputPins();
        if (handed)
            m_file = std::move(*handed);
        else
            m_file.parse(bytes);
        // A model handed with its times set has them from these very events already.
        if (!handedTimesSet) KelFile::computeEventTimes(m_file.tracks);
        // ADPCM packets take the block size the ADPCM pin announces; a packet that cannot
        // hold its re-encoded audio fails the load.
        ReblockAdpcmPackets(m_file.tracks);
        // Must run before CreatePrimaryPins, which reads the flags set here.
        ScanMedia();
        // A size that is already set, for example through setScreenDimensions, wins over the
        // computed one. One nonzero side is enough to count as set.
        if (m_width == 0 && m_height == 0) computeScreenDimensions();
        CreatePrimaryPins();
    } catch (...) {
        // Any exception, running out of memory included, ends here with an empty model and no
        // output pins, since some pins may have been created before the failure.
        m_file = KelFile();
        m_file.clear();
        destroyOutputPins();
        return VFW_E_UNSUPPORTED_STREAM;
    }
    return S_OK;
}

void CKELFileParser::ScanMedia() {
    // Flags add up over all tracks, so they start from false to keep a previous file from showing
    // through.
    m_flags.fill(false);
    for (const auto& track : m_file.tracks) {
        for (const auto& event : track) {
            const int type = event->getType();
            if (type == KelEvent::kTypeNote) {
                m_flags[kHasSynth] = true;
            } else if (type == KelEvent::kTypeLedCtrl || type == KelEvent::kTypeVibCtrl) {
                m_flags[kHasLedVib] = true;
            } else if (type == KelEvent::kTypeWavePkt) {
                // One file can mix wave formats, and each known one sets its own flag. A packet in
                // another format still asks for the audio mixer.
                m_flags[kHasAudioMixer] = true;
                const int format = static_cast<const KelEventWavePkt&>(*event).getFormat();
                if (format == KelEventWavePkt::kFormatSpeech) m_flags[kHasDwa] = true;
                if (format == KelEventWavePkt::kFormatAdpcm) m_flags[kHasAdpcm] = true;
                if (format == KelEventWavePkt::kFormatAac) m_flags[kHasAac] = true;
            } else if (type == KelEvent::kTypeTextPkt) {
                m_flags[kHasVideoMixer] = m_flags[kHasText] = true;
            } else if (type == KelEvent::kTypePicturePkt) {
                m_flags[kHasVideoMixer] = m_flags[kHasImage] = true;
            } else if (type >= KelEvent::kTypeAnimPkt1 && type <= KelEvent::kTypeAnimPkt1 + 3) {
                // Four consecutive type values count as animation packets. All need the video
                // mixer, but just formats 1 and 4 ask for an animation pin: a packet of format 2
                // sets the mixer flag alone.
                m_flags[kHasVideoMixer] = true;
                const int format = static_cast<const KelEventAnimPkt&>(*event).getFormat();
                if (format == 1 || format == 4) m_flags[kHasAnimation] = true;
            }
        }
    }
    // An empty list means no restriction. This comes before the duration is measured because it
    // can erase jump events from the tracks the scheduler reads.
    if (!m_enabledMedia.empty()) ApplyEnabledMedia();
    // A temporary scheduler over the whole model serves to measure the length, even when the file
    // has no notes.
    CKELSynthScheduler scheduler(m_file);
    const std::int64_t ms = scheduler.GetDuration();
    if (ms == CKELEventScheduler::kEndless) {
        // An endless file has no real length: it reports the largest time if a callback is set,
        // otherwise 0. The callback must therefore be set before loading to count.
        m_duration = m_stop = m_callback ? kMaxTime : 0;
    } else {
        m_duration = m_stop = CKELEventScheduler::ToMediaTime(ms);
    }
    ReadCharacterSet();
}

// Splits the list at hyphens and compares whole pieces, with case: "MIDI-Wave" keeps notes and
// waves and drops the rest. Unknown and empty pieces are ignored.
void CKELFileParser::ApplyEnabledMedia() {
    bool midi = false, text = false, image = false, wave = false, led = false, vibrate = false,
         animation = false, loops = false;
    std::size_t start = 0;
    const std::string& list = m_enabledMedia;
    // The last piece has no hyphen after it, so its end is the list size. For "MIDI" that is 4,
    // start becomes 5 and the loop ends.
    while (start <= list.size()) {
        std::size_t end = list.find('-', start);
        if (end == std::string::npos) end = list.size();
        const std::string piece = list.substr(start, end - start);
        if (piece == "MIDI")
            midi = true;
        else if (piece == "Text")
            text = true;
        else if (piece == "Image")
            image = true;
        else if (piece == "Wave")
            wave = true;
        else if (piece == "LED")
            led = true;
        else if (piece == "Vibrate")
            vibrate = true;
        else if (piece == "Animation")
            animation = true;
        else if (piece == "Loops")
            loops = true;
        start = end + 1;
    }
    // Each flag is combined with its old value, so the list can switch a medium off but cannot
    // claim one that the file lacks.
    m_flags[kHasSynth] = m_flags[kHasSynth] && midi;
    m_flags[kHasVideoMixer] = m_flags[kHasVideoMixer] && (text || image || animation);
    m_flags[kHasText] = m_flags[kHasText] && text;
    m_flags[kHasImage] = m_flags[kHasImage] && image;
    // LED and vibration events share one flag and one pin, so either name keeps both.
    m_flags[kHasLedVib] = m_flags[kHasLedVib] && (led || vibrate);
    // The ADPCM, DWA and AAC flags stay as they are. Their pins follow the connection of an audio
    // mixer pin, and CreatePrimaryPins makes none when this flag is off.
    m_flags[kHasAudioMixer] = m_flags[kHasAudioMixer] && wave;
    m_flags[kHasAnimation] = m_flags[kHasAnimation] && animation;
    // Jump events are removed from the model itself, so enabling loops later has no effect until
    // the file is loaded again.
    if (!loops) {
        for (auto& track : m_file.tracks)
            std::erase_if(track, [](const std::unique_ptr<KelEvent>& e) {
                return e->getType() == KelEvent::kTypeJump;
            });
    }
}

void CKELFileParser::ReadCharacterSet() {
    for (const auto& subchunk : m_file.subchunks) {
        if (subchunk->getType() != KelHeaderSubchunk::kTypeCharSet) continue;
        const int kind = static_cast<const KelHeaderCharSet&>(*subchunk).getKind();
        // Stored kinds count from 1 and the enum from 0: kind 1 becomes 0 and 16 becomes 15, while
        // 0 or 17 becomes unknown. If there are several such subchunks the last one wins; with
        // none, the previous value stays.
        m_charSet = kind >= 1 && kind <= 16 ? kind - 1 : KEL_CHAR_SET_UNKNOWN;
    }
}

void CKELFileParser::computeScreenDimensions() {
    // An SVG animation is drawn on the default screen.
    const FrameSize size =
        kel::framesize::computeScreenDimensions(m_file, [](kel::framesize::ByteView, FrameSize& found) {
            // Grows each side separately and never shrinks it: 400 by 100 becomes 400 by 240.
            found.width = std::max(found.width, 320);
            found.height = std::max(found.height, 240);
        });
    m_width = size.width;
    m_height = size.height;
}

// Pins

CKELStreamPin* CKELFileParser::addPin(int kind) {
    // Failure is reported as null, whether the factory throws or returns nothing, and the pin list
    // is then unchanged. The other pins can still be created.
    std::unique_ptr<CKELStreamPin> pin;
    try {
        pin = createStreamPin(*this, static_cast<KEL_PIN_KIND>(kind));
    } catch (...) {
        return nullptr;
    }
    if (!pin) return nullptr;
    m_pins.push_back(std::move(pin));
    incrementPinVersion();
    // The pin stays owned by m_pins; growth of the vector moves the owning pointers, not the pin
    // itself.
    return m_pins.back().get();
}

void CKELFileParser::CreatePrimaryPins() {
    // The order here sets the indexes that GetPin uses: without a video mixer pin, the audio mixer
    // pin takes index 1. A pin that cannot be made is skipped and the load still succeeds.
    if (m_flags[kHasVideoMixer]) addPin(KEL_PIN_VIDEO_MIXER);
    if (m_flags[kHasAudioMixer]) addPin(KEL_PIN_AUDIO_MIXER);
    if (m_flags[kHasSynth]) addPin(KEL_PIN_SYNTH);
    // LED and vibration events need a callback as well, which has to be set before the file is
    // loaded.
    if (m_flags[kHasLedVib] && m_callback) addPin(KEL_PIN_LEDVIB);
}

std::vector<CKELStreamPin*> CKELFileParser::CreateVisualPins() {
    ScopedLock lock(m_filterLock);
    std::vector<CKELStreamPin*> created;
    // Pins are added in the order text, animation, image. One that fails to build is left out of
    // the returned list.
    for (auto [flag, kind] : {std::pair{kHasText, KEL_PIN_TEXT}, std::pair{kHasAnimation, KEL_PIN_ANIMATION},
                              std::pair{kHasImage, KEL_PIN_IMAGE}})
        if (m_flags[flag])
            if (CKELStreamPin* pin = addPin(kind)) created.push_back(pin);
    return created;
}

std::vector<CKELStreamPin*> CKELFileParser::CreateWavePins() {
    ScopedLock lock(m_filterLock);
    std::vector<CKELStreamPin*> created;
    // Works like CreateVisualPins, with one pin per wave format found, whatever the number of
    // packets.
    for (auto [flag, kind] : {std::pair{kHasAdpcm, KEL_PIN_ADPCM}, std::pair{kHasDwa, KEL_PIN_DWA},
                              std::pair{kHasAac, KEL_PIN_AAC}})
        if (m_flags[flag])
            if (CKELStreamPin* pin = addPin(kind)) created.push_back(pin);
    return created;
}

void CKELFileParser::OnMixerPinConnected(int kind) {
    // While this flag is set a mixer connection adds no pins by itself. Code that needs the new
    // pins can call the two Create methods, which return them; here the results are dropped.
    if (m_mixerRenderInProgress) return;
    if (kind == KEL_PIN_VIDEO_MIXER) CreateVisualPins();
    if (kind == KEL_PIN_AUDIO_MIXER) CreateWavePins();
}

void CKELFileParser::DeliverFlushToPins(bool begin) {
    // A call with true is to be followed by one with false, since the second half resets what the
    // first one signals to the pins.
    for (auto& pin : m_pins) {
        if (begin)
            pin->DeliverBeginFlushAndSignal();
        else
            pin->DeliverEndFlushAndReset();
    }
}

// IKELInfo

Charset CKELFileParser::textCharset() const {
    // Unknown and unlisted values fall back to ISO 8859-1, so text can be converted even when the
    // file names no character set.
    switch (m_charSet) {
        case KEL_CHAR_SET_ISO8859_2:
            return Charset::Iso8859_2;
        case KEL_CHAR_SET_ISO8859_3:
            return Charset::Iso8859_3;
        case KEL_CHAR_SET_ISO8859_4:
            return Charset::Iso8859_4;
        case KEL_CHAR_SET_ISO8859_5:
            return Charset::Iso8859_5;
        case KEL_CHAR_SET_ISO8859_6:
            return Charset::Iso8859_6;
        case KEL_CHAR_SET_ISO8859_7:
            return Charset::Iso8859_7;
        case KEL_CHAR_SET_ISO8859_8:
            return Charset::Iso8859_8;
        case KEL_CHAR_SET_ISO8859_9:
            return Charset::Iso8859_9;
        case KEL_CHAR_SET_ISO8859_10:
            return Charset::Iso8859_10;
        case KEL_CHAR_SET_SHIFTJIS:
            return Charset::ShiftJis;
        case KEL_CHAR_SET_HANGUL:
            return Charset::EucKr;
        case KEL_CHAR_SET_CHINESE_SIMP:
            return Charset::Gb2312;
        case KEL_CHAR_SET_CHINESE_TRAD:
            return Charset::Big5;
        default:
            return Charset::Iso8859_1;
    }
}

HRESULT CKELFileParser::getHeaderText(int kind, BSTR* out) {
    if (out == nullptr) return E_POINTER;
    ScopedLock lock(m_filterLock);
    // Uses the first subchunk of the asked kind that really holds a string. If there is none the
    // result is S_FALSE and the caller's pointer is left untouched.
    for (const auto& subchunk : m_file.subchunks) {
        if (subchunk->getType() != kind) continue;
        // The kind is a plain number from the caller and does not prove the class, hence the
        // checked cast.
        const auto* text = dynamic_cast<const KelHeaderString*>(subchunk.get());
        if (text == nullptr) continue;
        try {
            // Text goes from the file's character set to UTF-8 and then to UTF-16, so a changed
            // character set affects the next call without a reload.
            const std::u16string wide = utf8ToUtf16(toUtf8(text->getText(), textCharset()));
            // The length is passed explicitly, so zero characters inside the text do not cut it
            // short. The caller must free the string.
            BSTR result = kel::com::SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
            if (result == nullptr) return E_OUTOFMEMORY;
            *out = result;
            return S_OK;
        } catch (...) {
            return E_OUTOFMEMORY;
        }
    }
    return S_FALSE;
}

HRESULT CKELFileParser::getContentTitle(BSTR* title) {
    return getHeaderText(KelHeaderSubchunk::kTypeTitle, title);
}

HRESULT CKELFileParser::getContentAuthor(BSTR* author) {
    return getHeaderText(KelHeaderSubchunk::kTypeProtection, author);
}

HRESULT CKELFileParser::getContentCopyright(BSTR* copyright) {
    return getHeaderText(KelHeaderSubchunk::kTypeCopyright, copyright);
}

HRESULT CKELFileParser::getSynthName(BSTR* name) {
    if (name == nullptr) return E_POINTER;
    ComPtr<IPin> synthPin;
    {
        // The lock is held just long enough to find the pin. The reference taken keeps the pin
        // usable afterwards, so the other filter is called without the lock.
        ScopedLock lock(m_filterLock);
        if (!m_flags[kHasSynth]) return S_FALSE;
        for (auto& pin : m_pins)
            if (pin->kind() == KEL_PIN_SYNTH) synthPin = ComPtr<IPin>(static_cast<IPin*>(pin.get()));
    }
    if (!synthPin) return S_FALSE;
    IPin* peer = nullptr;
    IBaseFilter* peerFilter = nullptr;
    // The helper returns both pointers with a reference already added, so they are adopted and
    // released on every path. A synth pin without a peer ends here as E_FAIL.
    if (FAILED(GetPeerPinAndFilter(synthPin.get(), &peer, &peerFilter))) return E_FAIL;
    ComPtr<IPin> heldPeer = ComPtr<IPin>::adopt(peer);
    ComPtr<IBaseFilter> heldFilter = ComPtr<IBaseFilter>::adopt(peerFilter);
    ComPtr<IKELSynthInfo> info;
    if (FAILED(heldFilter.queryInterface(info))) return E_FAIL;
    info->getSynthVersion(name);
    return S_OK;
}

HRESULT CKELFileParser::getScreenDimensions(LONG* width, LONG* height) {
    if (width == nullptr || height == nullptr) return E_POINTER;
    ScopedLock lock(m_filterLock);
    *width = m_width;
    *height = m_height;
    return S_OK;
}

HRESULT CKELFileParser::setScreenDimensions(LONG width, LONG height) {
    ScopedLock lock(m_filterLock);
    // Pins are rebuilt below, which is allowed just while no data flows.
    if (!isStopped()) return VFW_E_WRONG_STATE;
    if (width < 0 || height < 0) return E_FAIL;
    // An unchanged size returns early and spares the pins a rebuild.
    if (width == m_width && height == m_height) return S_OK;
    m_width = width;
    m_height = height;
    for (auto& pin : m_pins) {
        // Relies on the numeric order of the pin kinds: those up to KEL_PIN_TEXT are rebuilt and
        // higher ones are skipped. A new kind must be placed with this in mind.
        if (pin->kind() > KEL_PIN_TEXT) continue;
        if (FAILED(pin->RebuildForScreenSize())) return E_FAIL;
    }
    return S_OK;
}

HRESULT CKELFileParser::setCharacterSet(kel_char_set_enum_type charSet) {
    ScopedLock lock(m_filterLock);
    if (!isStopped()) return VFW_E_WRONG_STATE;
    // Unknown can result from reading a file, but a caller cannot choose it.
    if (charSet == KEL_CHAR_SET_UNKNOWN) return E_FAIL;
    if (charSet == m_charSet) return S_OK;
    m_charSet = charSet;
    // Text pins alone are rebuilt here, through the same method that serves a new screen size.
    for (auto& pin : m_pins)
        if (pin->kind() == KEL_PIN_TEXT && FAILED(pin->RebuildForScreenSize())) return E_FAIL;
    return S_OK;
}

HRESULT CKELFileParser::getCharacterSet(kel_char_set_enum_type* charSet) {
    if (charSet == nullptr) return E_POINTER;
    ScopedLock lock(m_filterLock);
    *charSet = static_cast<kel_char_set_enum_type>(m_charSet);
    return S_OK;
}

HRESULT CKELFileParser::SetKELCallback(IKELCallback* callback) {
    ScopedLock lock(m_filterLock);
    // Holds a reference until it is replaced; null clears it. Pins and duration of a loaded file
    // are not revised, since both look at the callback during the load.
    m_callback = ComPtr<IKELCallback>(callback);
    return S_OK;
}

HRESULT CKELFileParser::setEnabledMedia(VARIANT enabledMedia) {
    ScopedLock lock(m_filterLock);
    // The list is read while a file is being scanned, so it has to be set before the input is
    // connected.
    if (m_input->isConnected()) return E_FAIL;
    if (enabledMedia.vt != kel::com::VT_BSTR) return E_INVALIDARG;
    try {
        // The text is copied; the VARIANT stays the caller's.
        m_enabledMedia = fromUtf8(utf16ToUtf8(kel::com::bstrView(enabledMedia.bstrVal)), textCharset());
    } catch (...) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

const kel::com::DispatchTable& CKELFileParser::dispatchTable() const {
    using kel::com::DispatchArguments;
    using kel::com::dispatchMethod;
    using kel::com::IDispatch;
    // Built once and shared by all instances. It holds method pointers and lambdas without
    // captures, so no state of a single filter gets into it. Callers may bind by number, so
    // existing numbers must not be reused.
    static const kel::com::DispatchTable table({
        dispatchMethod(1, "getContentTitle", &IKELInfo::getContentTitle),
        dispatchMethod(2, "getContentAuthor", &IKELInfo::getContentAuthor),
        dispatchMethod(3, "getContentCopyright", &IKELInfo::getContentCopyright),
        dispatchMethod(4, "getSynthName", &IKELInfo::getSynthName),
        // VARIANTs here carry no references to out-parameters: the two sizes cannot be
        // handed back through a dispatch call.
        kel::com::DispatchMember{5, "getScreenDimensions", nullptr, nullptr,
                                 [](IDispatch&, const DispatchArguments&, VARIANT*, UINT& bad) -> HRESULT {
                                     // Tells the caller which argument was refused, here the one
                                     // at index 0.
                                     bad = 0;
                                     return kel::base::DISP_E_TYPEMISMATCH;
                                 }},
        dispatchMethod(6, "setScreenDimensions", &IKELInfo::setScreenDimensions),
        dispatchMethod(7, "setCharacterSet", &IKELInfo::setCharacterSet),
        dispatchMethod(8, "getCharacterSet", &IKELInfo::getCharacterSet),
        // A VARIANT holds no interface here: only an empty argument (clearing the callback) passes.
        kel::com::DispatchMember{
            9, "SetKELCallback", nullptr, nullptr,
            [](IDispatch& object, const DispatchArguments& arguments, VARIANT*, UINT& bad) -> HRESULT {
                if (arguments.count() != 1) return kel::base::DISP_E_BADPARAMCOUNT;
                if (arguments[0].vt != kel::com::VT_EMPTY) {
                    bad = 0;
                    return kel::base::DISP_E_TYPEMISMATCH;
                }
                // The cast relies on IKELInfo deriving from IDispatch and on this table being used
                // with such objects.
                return static_cast<IKELInfo&>(object).SetKELCallback(nullptr);
            }},
        dispatchMethod(10, "setEnabledMedia", &IKELInfo::setEnabledMedia),
    });
    return table;
}

// IMediaSeeking

HRESULT CKELFileParser::GetCapabilities(DWORD* capabilities) {
    if (capabilities == nullptr) return E_POINTER;
    *capabilities = kCapabilities;
    return S_OK;
}

HRESULT CKELFileParser::CheckCapabilities(DWORD* capabilities) {
    if (capabilities == nullptr) return E_POINTER;
    // One unsupported bit is enough for S_FALSE; an empty mask gives S_OK. The caller's mask is
    // not changed.
    return (*capabilities & ~kCapabilities) != 0 ? S_FALSE : S_OK;
}

HRESULT CKELFileParser::IsFormatSupported(const GUID* format) {
    if (format == nullptr) return E_POINTER;
    return isMediaTime(format) ? S_OK : S_FALSE;
}

HRESULT CKELFileParser::QueryPreferredFormat(GUID* format) {
    if (format == nullptr) return E_POINTER;
    *format = TIME_FORMAT_MEDIA_TIME;
    return S_OK;
}

HRESULT CKELFileParser::GetTimeFormat(GUID* format) {
    // There is just one time format, so the current one equals the preferred one.
    return QueryPreferredFormat(format);
}

HRESULT CKELFileParser::IsUsingTimeFormat(const GUID* format) {
    return IsFormatSupported(format);
}

HRESULT CKELFileParser::SetTimeFormat(const GUID* format) {
    if (format == nullptr) return E_POINTER;
    // Nothing is stored, because the accepted format is the one already in use.
    return isMediaTime(format) ? S_OK : E_INVALIDARG;
}

HRESULT CKELFileParser::GetDuration(LONGLONG* duration) {
    if (duration == nullptr) return E_POINTER;
    ScopedLock lock(m_filterLock);
    *duration = m_duration;
    return S_OK;
}

HRESULT CKELFileParser::GetStopPosition(LONGLONG* stop) {
    if (stop == nullptr) return E_POINTER;
    ScopedLock lock(m_filterLock);
    *stop = m_stop;
    return S_OK;
}

HRESULT CKELFileParser::GetCurrentPosition(LONGLONG*) {
    return E_NOTIMPL;
}

HRESULT CKELFileParser::ConvertTimeFormat(LONGLONG* target, const GUID* targetFormat, LONGLONG source,
                                          const GUID* sourceFormat) {
    if (target == nullptr) return E_POINTER;
    // A null format stands for the current one, which is media time. Source and target then share
    // the same units and the value is copied unchanged.
    if ((targetFormat != nullptr && !isMediaTime(targetFormat)) ||
        (sourceFormat != nullptr && !isMediaTime(sourceFormat)))
        return E_INVALIDARG;
    *target = source;
    return S_OK;
}

HRESULT CKELFileParser::SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG* stop, DWORD stopFlags) {
    const DWORD stopPositioning = stopFlags & AM_SEEKING_PositioningBitsMask;
    const DWORD currentPositioning = currentFlags & AM_SEEKING_PositioningBitsMask;
    // Both sets of flags are checked before any time is stored, so a refused call changes nothing.
    // The stop position may carry no bits beyond the positioning ones.
    if (stopFlags != 0) {
        if (stop == nullptr) return E_POINTER;
        if ((stopFlags & ~AM_SEEKING_PositioningBitsMask) != 0) return E_INVALIDARG;
    }
    if (currentFlags != 0) {
        if (current == nullptr) return E_POINTER;
        // The start can be set by absolute position alone; relative and incremental modes are
        // refused.
        if (currentPositioning != AM_SEEKING_AbsolutePositioning) return E_INVALIDARG;
    }
    {
        ScopedLock lock(m_filterLock);
        // The start is stored first because an incremental stop counts from it: with start
        // 20000000 and stop 5000000, the stop becomes 25000000.
        if (currentPositioning == AM_SEEKING_AbsolutePositioning) m_start = *current;
        if (stopPositioning == AM_SEEKING_AbsolutePositioning) m_stop = *stop;
        if (stopPositioning == AM_SEEKING_IncrementalPositioning) m_stop = m_start + *stop;
    }
    // A new stop on its own is just recorded; the pins are flushed and moved when a start is
    // given.
    return currentFlags != 0 ? ChangeStart() : S_OK;
}

HRESULT CKELFileParser::ChangeStart() {
    std::vector<CKELStreamPin*> pins;
    REFERENCE_TIME start = 0, stop = 0;
    double rate = 1.0;
    {
        ScopedLock lock(m_filterLock);
        // Copies the pointers so that the lock is free while threads are stopped; a thread waiting
        // for it could otherwise never end. The pointers stay valid if the pin list is replaced,
        // because removed pins are kept until the filter goes.
        for (auto& pin : m_pins) pins.push_back(pin.get());
        start = m_start;
        stop = m_stop;
        rate = m_rate;
    }
    for (CKELStreamPin* pin : pins) {
        if (!pin->threadExists()) continue;
        // Order matters: the flush releases a thread blocked in delivery, so that stopping it can
        // finish. The flush ends after that, when the thread can send no more old samples.
        pin->DeliverBeginFlushAndSignal();
        pin->StopThread();
        pin->DeliverEndFlushAndReset();
    }
    m_restartOnRun = true;
    for (CKELStreamPin* pin : pins) {
        // Pins without a thread are moved too, so they start at the right place later. The new
        // segment goes out after the flush has ended and before new samples, and just to connected
        // pins.
        pin->SeekTo(start);
        if (pin->isConnected()) pin->DeliverNewSegment(start, stop, rate);
    }
    return S_OK;
}

HRESULT CKELFileParser::GetPositions(LONGLONG* current, LONGLONG* stop) {
    ScopedLock lock(m_filterLock);
    // Either pointer may be null. The first value is the start of the last seek, not the place
    // playback has reached.
    if (current != nullptr) *current = m_start;
    if (stop != nullptr) *stop = m_stop;
    return S_OK;
}

HRESULT CKELFileParser::GetAvailable(LONGLONG* earliest, LONGLONG* latest) {
    ScopedLock lock(m_filterLock);
    // The whole file is in memory after loading, so the full range from 0 to the duration is
    // available.
    if (earliest != nullptr) *earliest = 0;
    if (latest != nullptr) *latest = m_duration;
    return S_OK;
}

HRESULT CKELFileParser::SetRate(double) {
    return E_NOTIMPL;
}

HRESULT CKELFileParser::GetRate(double* rate) {
    if (rate == nullptr) return E_POINTER;
    *rate = m_rate;
    return S_OK;
}

HRESULT CKELFileParser::GetPreroll(LONGLONG* preroll) {
    if (preroll == nullptr) return E_POINTER;
    *preroll = 0;
    return S_OK;
}

}  // namespace kel::filters
