/*
 * Plays one content at a time: a file's bytes are read, their kind is told, content that is not
 * Kel is converted where that works, and a new playback object gets the result. That object's
 * reports come back through a relay and a mailbox shared with the control, and a tag raised with
 * each player change drops those of an earlier object. The position reports drive the rest: they
 * move the view, inform the peer and decide when a play range or the content ends, stops or starts
 * over. finalConstruct has to run first, on the control's thread, since the relay, the timer and
 * the queued calls rely on the thread and context it records.
 */
#include "kelwidget/CKELPlayCtl.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QTimer>

#include <cmath>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <limits>
#include <mutex>
#include <thread>

#include "KelPlayCtlStrings.h"
#include "base/CriticalSection.h"
#include "base/HResult.h"
#include "base/TextConversion.h"
#include "com/Bstr.h"
#include "com/ClassFactory.h"
#include "com/Guarded.h"
#include "com/ScopedVariant.h"
#include "graph/GraphControl.h"
#include "kelconvert/KelContentConverter.h"
#include "kelmodel/KelError.h"
#include "kelmodel/KelFile.h"
#include "kelwidget/KelMediaPlayer.h"
#include "kelwidget/KelSimplePlayer.h"
#include "peer/PeerMessages.h"

namespace kel::widget {

using namespace kel::base;
using kel::com::ScopedVariant;
using kel::com::VT_BSTR;

// What the playback objects' sinks share with the control. The control clears
// `control` (under the lock) before its playback object and its queue go.
struct KelPlayerMailbox {
    // Held by a relay on another thread while it checks control and queues its call, and by the
    // control while it clears that pointer.
    kel::base::LeafMutex mutex;
    CKELPlayCtl* control = nullptr;
    // Receiver of the queued reports. Qt drops calls still queued for it when it is destroyed.
    QObject* context = nullptr;
    // The thread finalConstruct ran on; a relay compares its own thread with it to choose a direct
    // or a queued call.
    std::thread::id thread;

    // On the control's thread: runs call when the report comes from the current player.
    template <typename Call>
    static void runIfCurrent(const std::shared_ptr<KelPlayerMailbox>& box, std::uint64_t tag, Call& call) {
        CKELPlayCtl* control = box->control;
        // A report queued under tag 4 is dropped here once releasePlayer has raised the control's
        // tag to 5, so a replaced player cannot move the new one's view or stop it.
        if (control != nullptr && control->m_playerTag == tag) call(*control);
    }
};

// The converter reads what the control would play, no more.
static_assert(kMaxConverterInputBytes == kMaxContentBytes);

namespace {

// The sink of one playback object: its reports reach the control on the control's
// thread, directly when they start there, else through the control's event queue.
class PlayerRelay final : public IKelPlayerSink {
public:
    PlayerRelay(std::shared_ptr<KelPlayerMailbox> box, std::uint64_t tag)
        : m_box(std::move(box)), m_tag(tag) {}

    void onPosition(const std::int64_t& display, const std::int64_t& raw,
                    const std::int64_t& duration) override {
        // The three times are captured by value: the references may no longer be valid when a
        // queued call runs.
        deliver([display, raw, duration](CKELPlayCtl& c) { c.onPosition(display, raw, duration); });
    }
    void onStarted() override {
        deliver([](CKELPlayCtl& c) { c.onStarted(); });
    }
    void onStopped() override {
        deliver([](CKELPlayCtl& c) { c.onStopped(); });
    }
    void onLedColor(bool on, std::uint32_t color) override {
        deliver([on, color](CKELPlayCtl& c) { c.onLedColor(on, color); });
    }
    void onVibrate(bool on, std::uint32_t mode) override {
        deliver([on, mode](CKELPlayCtl& c) { c.onVibrate(on, mode); });
    }
    void onEnded() override {
        deliver([](CKELPlayCtl& c) { c.onEnded(); });
    }
    void onError(HRESULT error) override {
        deliver([error](CKELPlayCtl& c) { c.onError(error); });
    }

private:
    template <typename Call>
    void deliver(Call call) {
        // A report that starts on the control's thread runs at once and without the mutex, so the
        // control is free to call back into the player from it.
        if (std::this_thread::get_id() == m_box->thread) {
            KelPlayerMailbox::runIfCurrent(m_box, m_tag, call);
            return;
        }
        // The lock spans both the check and the queuing. Otherwise the destructor could clear
        // control and destroy the context between the two.
        std::lock_guard lock(m_box->mutex);
        if (m_box->control == nullptr) return;
        // The lambda takes the mailbox and the tag, not this: the relay may be gone by the time
        // the call runs, while the shared pointer keeps the mailbox alive.
        QMetaObject::invokeMethod(
            m_box->context,
            [box = m_box, tag = m_tag, call]() mutable { KelPlayerMailbox::runIfCurrent(box, tag, call); },
            Qt::QueuedConnection);
    }

    std::shared_ptr<KelPlayerMailbox> m_box;
    std::uint64_t m_tag;
};

// ms from a double: truncated toward zero, NaN as 0, held inside 64 bits.
std::int64_t truncateMs(double value) {
    // NaN would pass both limit tests below and reach a cast that is undefined for it.
    if (std::isnan(value)) return 0;
    // Slightly below 2^63 (about 9.223e18), so whatever gets past the two tests fits the cast.
    // 1234.9 gives 1234, and 1e19 gives the largest 64-bit value.
    constexpr double kLimit = 9.2e18;
    if (value >= kLimit) return std::numeric_limits<std::int64_t>::max();
    if (value <= -kLimit) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(value);
}

// The kinds the content converter turns into a Kel file before they are played.
bool convertsToKel(KelFileKind kind) {
    // Only chooses the wording when an open fails; whether a conversion is tried depends on the
    // converter's own kind.
    return kind == kKindMidi || kind == kKindXmf || kind == kKindWexProject || kind == kKindWexProject2 ||
           kind == kKindWexAnimation || kind == kKindSvg;
}

std::unique_ptr<KelPlayerBase> defaultPlayer(KelFileKind kind) {
    if (playsThroughMediaPlayer(kind)) return std::make_unique<KelMediaPlayer>();
    return std::make_unique<KelSimplePlayer>();
}

// The media list without the word "Loops", wherever it stands.
std::u16string withoutLoops(const std::u16string& media) {
    // Splits at each hyphen and joins the remaining pieces again: "A-Loops-B" gives "A-B" and
    // "Loops-A" gives "A". Only a whole piece counts, so "LoopsX" stays.
    std::u16string result;
    std::size_t start = 0;
    bool first = true;
    // The test includes start == size, so an empty last piece is kept: "A-" stays "A-".
    while (start <= media.size()) {
        std::size_t end = media.find(u'-', start);
        if (end == std::u16string::npos) end = media.size();
        const std::u16string_view piece(media.data() + start, end - start);
        if (piece != u"Loops") {
            if (!first) result += u'-';
            result += piece;
            first = false;
        }
        start = end + 1;
    }
    return result;
}

// A property's value for its getter; E_INVALIDARG for a null out-pointer.
template <typename T, typename V>
HRESULT answer(T* out, V value) {
    if (out == nullptr) return E_INVALIDARG;
    *out = static_cast<T>(value);
    return S_OK;
}

HRESULT copyText(const std::u16string& text, VARIANT* out) {
    if (out == nullptr) return E_INVALIDARG;
    // release() passes the string to the caller, who has to free it; the former content of *out is
    // overwritten, not freed.
    return kel::com::guarded([&] { *out = ScopedVariant::bstr(text).release(); });
}

}  // namespace

CKELPlayCtl::CKELPlayCtl()
    : m_events(addConnectionPoint(_IKELPlayCtlEvents::kIid)),
      m_mailbox(std::make_shared<KelPlayerMailbox>()) {}

// The mailbox is cleared before the player stops, so what the player reports while stopping finds
// no control. The context goes last because the timer is its child and queued calls are addressed
// to it.
CKELPlayCtl::~CKELPlayCtl() {
    destroyWindow();
    deleteConvertedFile();
    {
        std::lock_guard lock(m_mailbox->mutex);
        m_mailbox->control = nullptr;
    }
    if (m_player) m_player->stop();
    releasePlayer();
    m_context.reset();
}

HRESULT CKELPlayCtl::finalConstruct() {
    // The timer and the queued reports both need Qt's event loop, hence an application object.
    if (QCoreApplication::instance() == nullptr) return E_UNEXPECTED;
    return kel::com::guarded([&] {
        m_context = std::make_unique<QObject>();
        // Owned by the context and deleted with it; m_vibrationTimer is a plain pointer to it.
        m_vibrationTimer = new QTimer(m_context.get());
        QObject::connect(m_vibrationTimer, &QTimer::timeout, m_context.get(), [this] { onVibrationTick(); });
        std::lock_guard lock(m_mailbox->mutex);
        m_mailbox->control = this;
        m_mailbox->context = m_context.get();
        m_mailbox->thread = std::this_thread::get_id();
    });
}

HRESULT CKELPlayCtl::CreateInstance(kel::com::IUnknown* outer, const kel::com::IID& iid,
                                    void** object) noexcept {
    return kel::com::createInstance<CKELPlayCtl, kel::com::Aggregation::Refused>(outer, iid, object);
}

// Properties

HRESULT CKELPlayCtl::get_FileName(VARIANT* pVal) {
    return copyText(m_fileName, pVal);
}

HRESULT CKELPlayCtl::put_FileName(VARIANT newVal) {
    if (newVal.vt != VT_BSTR) return E_INVALIDARG;
    std::string path;
    if (HRESULT hr = kel::com::guarded([&] { path = utf16ToUtf8(kel::com::bstrView(newVal.bstrVal)); });
        FAILED(hr))
        return hr;
    if (HRESULT hr = openContent(path); FAILED(hr)) return hr;
    // The content is open by now, so a Play that fails does not fail the property; Play shows its
    // own message.
    if (m_autoPlay && m_player) Play();
    return S_OK;
}

HRESULT CKELPlayCtl::get_ImageWidth(LONG* pVal) {
    return answer(pVal, m_imageWidth);
}

HRESULT CKELPlayCtl::put_ImageWidth(LONG newVal) {
    m_imageWidth = newVal;
    // Setting either side turns off the size probe in openStep. The side not set keeps its present
    // value, which may be the size of the content opened before.
    m_sizeSet = true;
    return S_OK;
}

HRESULT CKELPlayCtl::get_ImageHeight(LONG* pVal) {
    return answer(pVal, m_imageHeight);
}

HRESULT CKELPlayCtl::put_ImageHeight(LONG newVal) {
    m_imageHeight = newVal;
    m_sizeSet = true;
    return S_OK;
}

HRESULT CKELPlayCtl::get_StartTime(DOUBLE* pVal) {
    return answer(pVal, static_cast<double>(m_startTime));
}

HRESULT CKELPlayCtl::put_StartTime(DOUBLE newVal) {
    // Without a player, or while it is not stopped, the new value is ignored and the call still
    // succeeds.
    if (!playerStopped()) return S_OK;
    // With an end time of 5000, 1500.7 gives 1500, while -1 and 6000 give 0. NaN fails both
    // comparisons and becomes 0 in truncateMs.
    m_startTime = newVal < 0 || newVal > static_cast<double>(m_endTime) ? 0 : truncateMs(newVal);
    m_position = m_startTime;
    return S_OK;
}

HRESULT CKELPlayCtl::get_EndTime(DOUBLE* pVal) {
    return answer(pVal, static_cast<double>(m_endTime));
}

HRESULT CKELPlayCtl::put_EndTime(DOUBLE newVal) {
    // A true playerStopped also means that m_player is set, which the next call relies on.
    if (!playerStopped()) return S_OK;
    std::int64_t duration = 0;
    if (FAILED(m_player->getDuration(&duration))) duration = 0;
    // An end before the start time or past the duration becomes the duration, and so does NaN:
    // with start 1000 and duration 8000, 500 and 9000 both give 8000.
    m_endTime = static_cast<double>(m_startTime) <= newVal && newVal <= static_cast<double>(duration)
                    ? truncateMs(newVal)
                    : duration;
    return S_OK;
}

HRESULT CKELPlayCtl::get_PeerWnd(LONG* pVal) {
    return answer(pVal, m_peerWnd);
}

HRESULT CKELPlayCtl::put_PeerWnd(LONG newVal) {
    m_peerWnd = newVal;
    m_view.setSelectFileShown(newVal == 0);
    return S_OK;
}

HRESULT CKELPlayCtl::get_EnabledMedia(VARIANT* pVal) {
    return copyText(m_enabledMedia, pVal);
}

HRESULT CKELPlayCtl::put_EnabledMedia(VARIANT newVal) {
    if (newVal.vt != VT_BSTR) return E_INVALIDARG;
    // Read at the next open; content already open keeps the list it was opened with.
    return kel::com::guarded([&] { m_enabledMedia = kel::com::bstrView(newVal.bstrVal); });
}

HRESULT CKELPlayCtl::get_LoopStatus(BYTE* pVal) {
    return answer(pVal, m_loopStatus ? 1 : 0);
}

HRESULT CKELPlayCtl::put_LoopStatus(BYTE newVal) {
    m_loopStatus = newVal != 0;
    return S_OK;
}

HRESULT CKELPlayCtl::get_AutoPlay(BYTE* pVal) {
    return answer(pVal, m_autoPlay ? 1 : 0);
}

HRESULT CKELPlayCtl::put_AutoPlay(BYTE newVal) {
    m_autoPlay = newVal != 0;
    // Turning it on starts content that is already open; content opened later is started by
    // put_FileName.
    if (m_autoPlay && !m_fileName.empty() && m_player) Play();
    return S_OK;
}

HRESULT CKELPlayCtl::get_IndexedDLL(LONG* pVal) {
    return answer(pVal, m_indexedDll);
}

HRESULT CKELPlayCtl::put_IndexedDLL(LONG newVal) {
    m_indexedDll = newVal;
    return S_OK;
}

HRESULT CKELPlayCtl::get_SpecifiedDLL(VARIANT* pVal) {
    return copyText(m_specifiedDll, pVal);
}

HRESULT CKELPlayCtl::put_SpecifiedDLL(VARIANT newVal) {
    if (newVal.vt != VT_BSTR) return E_INVALIDARG;
    return kel::com::guarded([&] { m_specifiedDll = kel::com::bstrView(newVal.bstrVal); });
}

HRESULT CKELPlayCtl::get_DialogWidth(LONG* pVal) {
    return answer(pVal, m_dialogWidth);
}

HRESULT CKELPlayCtl::get_DialogHeight(LONG* pVal) {
    return answer(pVal, m_dialogHeight);
}

HRESULT CKELPlayCtl::get_Duration(LONG* pVal) {
    if (pVal == nullptr) return E_INVALIDARG;
    std::int64_t duration = 0;
    // No player or a failed query reads as 0. Only the low 32 bits of the duration are returned.
    if (!m_player || FAILED(m_player->getDuration(&duration))) duration = 0;
    *pVal = static_cast<LONG>(static_cast<std::uint32_t>(duration));
    return S_OK;
}

// Methods

HRESULT CKELPlayCtl::Play() {
    // A failed open leaves its player in m_player with m_playerOpened false, so both have to be
    // tested.
    if (!m_player || !m_playerOpened) return E_FAIL;
    std::int32_t state = 0;
    // Only a stopped graph is moved to m_position; a paused one goes on from where it stands.
    if (SUCCEEDED(m_player->getState(&state)) && state == kel::graph::State_Stopped) {
        // With start 1000 and end 5000, position 0 becomes 1000 and 7000 becomes 5000. An end time
        // of 0 gives position 0.
        m_position = std::min(std::max(m_position, m_startTime), m_endTime);
        m_player->seek(m_position);
    }
    if (HRESULT hr = m_player->run(); FAILED(hr)) {
        showMessage(kMsgError, "playback could not start: " + describeHResult(hr), "");
        return hr;
    }
    onStarted();
    return S_OK;
}

HRESULT CKELPlayCtl::Stop() {
    if (!m_player) return E_FAIL;
    stopAction();
    return S_OK;
}

HRESULT CKELPlayCtl::Pause() {
    if (!m_player) return E_FAIL;
    return m_player->pause();
}

HRESULT CKELPlayCtl::Seek(DOUBLE dblSeekTime) {
    if (!m_player) return E_FAIL;
    // An end time of 0 sets no upper bound. NaN fails both comparisons and goes to 0 through
    // truncateMs.
    if (dblSeekTime < static_cast<double>(m_startTime)) {
        m_player->seek(m_startTime);
    } else if (dblSeekTime > static_cast<double>(m_endTime) && m_endTime > 0) {
        m_player->seek(m_endTime);
        m_position = m_endTime;
    } else {
        m_position = truncateMs(dblSeekTime);
        m_player->seek(m_position);
    }
    return S_OK;
}

HRESULT CKELPlayCtl::SetVolume(USHORT usVolume) {
    if (!m_player) return E_FAIL;
    // Maps 0 to 100 onto -10000 to 0: 0 gives -10000, 50 gives -5000, 100 gives 0. A value above
    // 100 counts as full volume.
    const std::int32_t volume = usVolume > 100 ? 0 : std::int32_t{usVolume} * 100 - 10000;
    m_player->setVolume(volume);
    return S_OK;
}

HRESULT CKELPlayCtl::GetVolume(USHORT* uspVolume) {
    if (uspVolume == nullptr) return E_INVALIDARG;
    // The reverse of SetVolume, so -5000 reads as 50. The sum is made in 64 bits and clamped, so a
    // player's value outside -10000 to 0 still yields 0 to 100.
    std::int32_t volume = 0;
    if (!m_player || FAILED(m_player->getVolume(&volume))) return E_FAIL;
    *uspVolume = static_cast<USHORT>(
        std::clamp((std::int64_t{volume} + 10000) / 100, std::int64_t{0}, std::int64_t{100}));
    return S_OK;
}

// Opening content

HRESULT CKELPlayCtl::openContent(const std::string& path) {
    // Turns the exceptions of openStep, a rethrown parse error among them, into a message and an
    // HRESULT. bad_alloc derives from std::exception and so has to be caught first.
    try {
        return openStep(path);
    } catch (const std::bad_alloc&) {
        showMessage(kMsgError, "out of memory", "");
        return E_OUTOFMEMORY;
    } catch (const std::exception& error) {
        showMessage(kMsgError, error.what(), "");
        return E_FAIL;
    }
}

// A failure before the file name is stored leaves the former content as it was. Up to
// releasePlayer the former player is still there; after it, a failed open leaves nothing that Play
// accepts.
HRESULT CKELPlayCtl::openStep(const std::string& path) {
    std::vector<std::uint8_t> bytes;
    if (HRESULT hr = loadFileBytes(path, bytes); FAILED(hr)) {
        showMessage(kMsgCannotOpen, path, "Warning");
        return hr;
    }
    KelFileKind kind = kKindUnknown;
    if (detectFileKind(bytes, kind) != 0) {
        showMessage(kMsgUnknownFormat, path, "Warning");
        return E_FAIL;
    }
    m_fileName = utf8ToUtf16(path);

    if (kind == kKindKel) {
        // Kel content is played as it is: the converter would read the whole file again only
        // to find the same signature.
        deleteConvertedFile();
    } else {
        KelContentConverter converter(path);
        deleteConvertedFile();
        // The range test relies on the order of the enumerators: a kind to be converted must lie
        // between KindMidi and KindSvg.
        if (converter.kind() >= KindMidi && converter.kind() <= KindSvg) {
            // A failed conversion leaves no file; a malformed song ends the open with its text.
            // The control keeps the file: removed with it, and when a signal ends the program.
            if (converter.convertToTemporary(m_converted) == ConvertOk)
                m_convertedFile = m_converted->path().string();
        }
    }

    // The bytes read above are played unless the converter made a file of its own.
    if (!m_convertedFile.empty() && FAILED(loadFileBytes(m_convertedFile, bytes))) bytes.clear();

    // Kel content is parsed once here: the size probe and the player's loop map read the
    // same model. A file that does not parse fails the probe as before.
    std::unique_ptr<kel::model::KelFile> parsed;
    // Held back because a parse error ends the open only when the size has to be probed. With a
    // size set by the caller, the open goes on and the player gets no model.
    std::exception_ptr parseError;
    // The kind is told again because bytes may now hold the converted file: for a converted MIDI
    // song, kind stays kKindMidi while played is kKindKel.
    if (KelFileKind played = kKindUnknown; detectFileKind(bytes, played) == 0 && played == kKindKel) {
        try {
            parsed = parseKelFile(bytes);
        } catch (const kel::model::KelRuntimeError&) {
            parseError = std::current_exception();
        } catch (const kel::model::KelLogicError&) {
            parseError = std::current_exception();
        }
    }
    std::int32_t width = m_imageWidth, height = m_imageHeight;
    if (!m_sizeSet) {
        // Thrown before releasePlayer, so openContent reports it while the former player is still
        // in place.
        if (parseError) std::rethrow_exception(parseError);
        probeScreenSize(bytes, parsed.get(), width, height);
    }
    fitScreenSize(width, height);

    // Has to come before the relay is made, because it raises the tag the new relay is given.
    releasePlayer();
    // Chosen by the kind of the file that was named, not by that of the converted bytes.
    m_player = m_playerFactory ? m_playerFactory(kind) : defaultPlayer(kind);
    if (!m_player) return E_FAIL;
    m_relay = std::make_unique<PlayerRelay>(m_mailbox, m_playerTag);
    m_player->setSink(m_relay.get());

    // While a play range is pending, the content is opened without "Loops". The shortened list is
    // stored, so later opens and get_EnabledMedia see it too.
    if (m_restartPending) m_enabledMedia = withoutLoops(m_enabledMedia);
    m_player->takeParsedContent(std::move(parsed));
    if (HRESULT hr = m_player->open(bytes, width, height, m_enabledMedia); FAILED(hr)) {
        // Content the converter turns into a Kel file, played as given because it made none
        // of it (a drawing that does not load, a Wex stream the engine refuses, a project
        // without the project converter): the message names the kind.
        if (m_convertedFile.empty() && convertsToKel(kind))
            showMessage(kMsgError,
                        "cannot play " + utf16ToUtf8(fileTypeText(kind)) +
                            " content (it could not be converted to Kel content): '" + path + "'",
                        "Warning");
        else
            showMessage(kMsgCannotOpen, path, "Warning");
        return hr;
    }
    m_playerOpened = true;

    m_view.setSeekBarEnabled(!m_player->cannotSeek());
    std::int32_t charSet = 0;
    if (SUCCEEDED(m_player->getCharacterSet(&charSet))) m_view.setLanguageSelection(charSet);
    m_view.setLanguageBoxEnabled(!m_player->lacksCharacterSet());
    m_view.setSeekBarPosition(0);
    m_view.setTimeDisplay(0);

    updateInfoPanel(kind);

    // Stored before layoutControls, which clamps the stored size and works out the dialog's growth
    // from it.
    m_imageWidth = width;
    m_imageHeight = height;
    layoutControls();
    placeVideo();

    std::int64_t duration = 0;
    if (FAILED(m_player->getDuration(&duration))) duration = 0;
    // Start and end times set for the former content do not outlast an open: the new content
    // begins with its full length.
    m_endTime = duration;
    m_startTime = 0;

    // Comes last, so that a handler reading the properties finds the new size and times.
    fireFileChanged(m_fileName);
    return S_OK;
}

void CKELPlayCtl::updateInfoPanel(KelFileKind kind) {
    KelContentInfo info;
    // The result is not checked: a player without information does not fail the open.
    m_player->getInfo(info);
    KelInfoTexts texts;
    texts.type = fileTypeText(kind);
    texts.length = std::move(info.length);
    texts.title = std::move(info.title);
    texts.author = std::move(info.author);
    texts.copyright = std::move(info.copyright);
    texts.synth = std::move(info.synth);
    m_view.setInfoTexts(texts);
}

void CKELPlayCtl::layoutControls() {
    // A side below 0 or above 320 becomes 320; 0 is kept.
    if (m_imageWidth < 0 || m_imageWidth > 320) m_imageWidth = 320;
    if (m_imageHeight < 0 || m_imageHeight > 320) m_imageHeight = 320;
    if (m_window != nullptr) {
        layoutWindow();
        return;
    }
    // The dialog changes by the difference to the last video height: from 240 to 320 it grows by
    // 80, from 240 to 176 it shrinks by 64. A change of width alone fires no event.
    const std::int32_t growth = m_imageHeight - m_videoHeight;
    m_videoHeight = m_imageHeight;
    if (growth == 0) return;
    m_dialogHeight += growth;
    fireSizeChanged();
}

void CKELPlayCtl::deleteConvertedFile() {
    m_converted.reset();
    // An empty path tells openStep that no conversion result exists, so it has to be cleared
    // together with the file.
    m_convertedFile.clear();
}

void CKELPlayCtl::releasePlayer() {
    // Reports of the old player that are still on their way no longer match.
    ++m_playerTag;
    // The player holds a plain pointer to the relay as its sink, so it has to go before the relay.
    m_player.reset();
    m_relay.reset();
    m_playerOpened = false;
}

// Playing

bool CKELPlayCtl::playerStopped() {
    // No player or a failed query counts as not stopped, so callers may use m_player once this
    // returns true.
    std::int32_t state = -1;
    return m_player && SUCCEEDED(m_player->getState(&state)) && state == kel::graph::State_Stopped;
}

void CKELPlayCtl::OnPlayButton() {
    if (!m_player) return;
    // A pending play range goes first, ahead of the peer's reload request.
    if (m_restartPending) {
        restartPlay();
        return;
    }
    m_view.setSeekBarEnabled(true);
    // After a stop, a control with a peer only asks it to reload and starts nothing itself;
    // OnReplay is the entry that reopens and plays.
    if (m_peerWnd != 0 && m_peerStopped) {
        postToPeer(kel::peer::WM_KEL_RELOAD_REQUEST, 0);
        return;
    }
    Play();
}

void CKELPlayCtl::OnPlayRange(std::uint32_t start, std::int32_t end) {
    std::int64_t s = start;
    // Both ends are held inside the start and end times: with 0 and 5000, a range of 1000 to 9000
    // becomes 1000 to 5000. An end time of 0 does not limit the range.
    if (s < m_startTime) s = m_startTime;
    std::int64_t e = end;
    if (e > m_endTime && m_endTime > 0) e = m_endTime;
    m_rangeStart = static_cast<std::int32_t>(s);
    m_rangeEnd = static_cast<std::int32_t>(e);
    if (m_rangeStart > 0) m_restartPending = true;
    OnPlayButton();
}

void CKELPlayCtl::restartPlay() {
    // Must be set before openContent, which leaves "Loops" out of the media list only while it is
    // set; onPosition also tests the range end only then.
    m_restartPending = true;
    std::int32_t state = 0;
    if (!m_player || FAILED(m_player->getState(&state))) return;
    if (state == kel::graph::State_Stopped) {
        // The content is reopened only from the stopped state. Otherwise the graph runs on from
        // its present position, without a seek to the range start.
        if (FAILED(openContent(utf16ToUtf8(m_fileName)))) return;
        m_player->seek(m_rangeStart);
    }
    if (HRESULT hr = m_player->run(); FAILED(hr)) {
        showMessage(kMsgError, "playback could not start: " + describeHResult(hr), "");
        return;
    }
    onStarted();
    // Opening enabled the seek bar; it stays disabled while the range plays, and stopAction
    // enables it again.
    m_view.setSeekBarEnabled(false);
}

void CKELPlayCtl::OnReplay() {
    if (!m_player || m_peerWnd == 0) return;
    if (!m_fileName.empty() && FAILED(openContent(utf16ToUtf8(m_fileName)))) return;
    // Cleared only after the reopen has worked. While it is set, the play button would ask the
    // peer to reload again.
    m_peerStopped = false;
    Play();
}

void CKELPlayCtl::OnStopButton() {
    stopAction();
}

void CKELPlayCtl::OnPauseButton() {
    if (m_player) m_player->pause();
}

void CKELPlayCtl::stopAction() {
    if (!m_player) return;
    m_player->stop();
    onStopped();
    m_endRestarted = false;
    m_rangeStart = m_rangeEnd = 0;
    // The graph itself goes to 0 below; the next Play from the stopped state moves it to this
    // position.
    m_position = m_startTime;
    m_view.setSeekBarEnabled(true);
    m_player->seek(0);
    if (m_followPlayback) m_view.setSeekBarPosition(0);
    m_view.setTimeDisplay(0);
    // With a peer set, the next press of the play button now asks for a reload instead of playing.
    m_peerStopped = true;
}

// Reports of the playback object

void CKELPlayCtl::onPosition(const std::int64_t& display, const std::int64_t& raw,
                             const std::int64_t& duration) {
    m_view.setTimeDisplay(display);
    // A raw time of 1500 in a duration of 6000 puts the bar at 25. A raw time past the duration
    // leaves the bar where it is, and a duration of 0 would divide by zero.
    if (raw <= duration && duration > 0 && m_followPlayback)
        m_view.setSeekBarPosition(static_cast<std::int32_t>(raw * 100 / duration));
    // Keeps a range that ends exactly at the end time from being taken for the end of looping
    // content and started again.
    bool rangeEnded = false;
    if (m_player && display >= std::int64_t{m_rangeEnd} && m_restartPending) {
        m_player->stop();
        m_restartPending = false;
        m_peerStopped = true;
        rangeEnded = true;
    }
    // A position before the end time shows that the restarted run is under way, so its own end may
    // restart it again.
    if (display < m_endTime) m_endRestarted = false;
    if (m_player && display >= m_endTime && m_endTime > 0) {
        // Content with sound reaches its end time before its end of stream, and the stop
        // here means none comes: reaching the end time is the end of the content, which
        // starts again when it loops (a play range ends where it ends).
        if (m_loopStatus && !rangeEnded) {
            // Posted before onEnded, so the peer gets the end position ahead of the playing
            // message that the restart sends.
            postToPeer(kel::peer::WM_KEL_POSITION, static_cast<std::uint32_t>(display));
            // Reports from the end time onward may still arrive after the restart; the flag lets
            // only the first of them restart the content. It is set after the call, because
            // onEnded returns at once when it finds it set.
            if (!m_endRestarted) {
                onEnded();
                m_endRestarted = true;
            }
            return;
        }
        m_player->stop();
        m_peerStopped = true;
    }
    postToPeer(kel::peer::WM_KEL_POSITION, static_cast<std::uint32_t>(display));
}

void CKELPlayCtl::onStarted() {
    m_view.setLanguageBoxEnabled(false);
    postToPeer(kel::peer::WM_KEL_PLAYING, 0);
}

void CKELPlayCtl::onStopped() {
    if (m_player) m_view.setLanguageBoxEnabled(!m_player->lacksCharacterSet());
    // With a peer the language box stays disabled after a stop too, whatever the player supports.
    if (m_peerWnd != 0) {
        m_view.setLanguageBoxEnabled(false);
        postToPeer(kel::peer::WM_KEL_STOPPED, 0);
    }
}

void CKELPlayCtl::onEnded() {
    // The end of a looping run that reaching the end time has started again already.
    if (m_endRestarted && m_loopStatus) return;
    m_peerStopped = true;
    // Play moves the graph to m_position only when it is stopped; without this stop a looping
    // content would not go back to its start time.
    if (m_player) m_player->stop();
    m_position = m_startTime;
    if (m_loopStatus) Play();
}

void CKELPlayCtl::onError(HRESULT error) {
    // Playback and view are reset before the message is shown.
    stopAction();
    showMessage(kMsgError, "playback stopped: " + describeHResult(error), "");
}

void CKELPlayCtl::onLedColor(bool on, std::uint32_t color) {
    m_view.setLedColor(on ? color : 0);
}

void CKELPlayCtl::onVibrate(bool on, std::uint32_t) {
    // Each report puts the swing back to the middle, even when the timer already runs.
    m_vibrationThumb = 0;
    if (on) {
        if (!m_vibrationTimerRunning && m_vibrationTimer != nullptr) {
            m_vibrationTimer->start(m_vibrationPeriod);
            // Read back from the timer, since start() may fail to start it; the flag then stays
            // false and the next report tries again.
            m_vibrationTimerRunning = m_vibrationTimer->isActive();
        }
        return;
    }
    // Queued like the steps of the ticks, so it lands behind those still waiting and the thumb
    // comes to rest in the middle.
    postVibrateStep(0);
    if (m_vibrationTimerRunning) {
        m_vibrationTimer->stop();
        m_vibrationTimerRunning = false;
    }
}

void CKELPlayCtl::onVibrationTick() {
    // The direction turns before the step, so the thumb stays within -3 to 3: rising from 0 it
    // goes 1, 2, 3, 2, 1, 0, -1, -2, -3, -2.
    if (m_vibrationThumb == 3) m_vibrationRising = false;
    if (m_vibrationThumb == -3) m_vibrationRising = true;
    m_vibrationThumb += m_vibrationRising ? 1 : -1;
    postVibrateStep(m_vibrationThumb);
}

void CKELPlayCtl::postVibrateStep(std::int32_t position) {
    if (!m_context) return;
    // Capturing this is sound because the call is bound to the context, which the control destroys
    // before its own members go.
    QMetaObject::invokeMethod(
        m_context.get(), [this, position] { m_view.setVibrationThumb(position); }, Qt::QueuedConnection);
}

// Out of the control

void CKELPlayCtl::postToPeer(std::uint32_t message, std::uint64_t wParam) {
    // Without a peer window or a poster the message is dropped silently, so callers need not test
    // for either.
    if (m_peerWnd == 0 || m_peerPoster == nullptr) return;
    m_peerPoster->post(static_cast<std::uint32_t>(m_peerWnd), message, wParam, 0);
}

void CKELPlayCtl::showMessage(std::uint32_t id, const std::string& argument, const std::string& caption) {
    const std::string text = formatMessage(id, argument);
    // The text goes to one place only: the window if there is one, else the presenter, else the
    // error stream. Only the presenter also gets the id.
    if (m_window != nullptr) {
        showWindowMessage(text, caption);
        return;
    }
    if (m_presenter != nullptr) {
        m_presenter->showMessage(id, text, caption);
        return;
    }
    std::fprintf(stderr, "%s%s%s\n", caption.c_str(), caption.empty() ? "" : ": ", text.c_str());
}

void CKELPlayCtl::fireFileChanged(const std::u16string& path) {
    ScopedVariant name = ScopedVariant::bstr(path);
    // The array holds a plain copy of the VARIANT, and the string still belongs to name, which
    // therefore has to live until fire returns.
    const VARIANT arguments[] = {*name.get()};
    m_events.fire(kDispidFileChanged, arguments);
}

void CKELPlayCtl::fireSizeChanged() {
    ScopedVariant width = ScopedVariant::i4(m_dialogWidth);
    ScopedVariant height = ScopedVariant::i4(m_dialogHeight);
    const VARIANT arguments[] = {*width.get(), *height.get()};
    m_events.fire(kDispidSizeChanged, arguments);
}

}  // namespace kel::widget
