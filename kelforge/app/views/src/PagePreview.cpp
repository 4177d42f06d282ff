/*
 * Plays a byte buffer through a COM audio library and reports when playback ends. play() obtains a
 * factory from the host, makes an audio object from the bytes and registers a Relay as the
 * player's callback. The end travels from the library to the Relay, through the host's queue to
 * endedBy(), and from there to the owner's callback. A weak pointer stops notices for a destroyed
 * preview, and a serial number stops those of an earlier run.
 */
#include "kelforgeviews/PagePreview.h"

#include <mutex>
#include <vector>

#include "base/HResult.h"
#include "com/Activation.h"
#include "com/ComObject.h"
#include "com/ComPtr.h"
#include "tone/ToneInterfaces.h"

namespace kel::forge::views {

using namespace kel::tone;
using kel::base::FAILED;
using kel::com::ComPtr;

// The player's callback: a counted object of its own, so the library may hold it past the
// page. Once detached it passes nothing on.
class PagePreview::Relay final : public kel::com::ComObject<IPlayerCB> {
public:
    Relay(MediaPageHost& host, std::weak_ptr<PagePreview*> page, std::uint64_t serial)
        : m_host(&host), m_page(std::move(page)), m_serial(serial) {}

    // Takes the same lock as OnPlaybackHasEnded(), so it waits for a notice being posted;
    // afterwards the host is not used again.
    void detach() {
        std::lock_guard lock(m_mutex);
        m_host = nullptr;
    }

    kel::base::HRESULT OnPlaybackHasEnded() override {
        std::lock_guard lock(m_mutex);
        if (m_host == nullptr) return kel::base::S_OK;
        // The lambda copies its values rather than capturing this, as the relay may be gone when
        // it runs. The host has to queue it: run at once, it could reach detach() and lock the
        // mutex a second time.
        m_host->post([page = m_page, serial = m_serial] {
            if (auto self = page.lock()) (*self)->endedBy(serial);
        });
        return kel::base::S_OK;
    }
    kel::base::HRESULT OnPlaybackError(BSTR*) override { return kel::base::S_OK; }

private:
    std::mutex m_mutex;
    MediaPageHost* m_host;
    std::weak_ptr<PagePreview*> m_page;
    std::uint64_t m_serial;
};

// On success the caller receives one reference to release. An unregistered ProgID, a failed
// creation and a null result all give false.
bool MediaPageHost::audioFactory(ICALFactory** factory) {
    CLSID clsid{};
    if (FAILED(kel::com::CLSIDFromProgID(kFactoryVersionIndependentProgId, &clsid))) return false;
    return !FAILED(kel::com::CoCreateInstance(clsid, nullptr, kel::com::CLSCTX_INPROC_SERVER,
                                              ICALFactory::kIid, reinterpret_cast<void**>(factory))) &&
           *factory != nullptr;
}

// Player and relay are kept as a pair so that release() can still detach the relay it registered.
struct PagePreview::Held {
    ComPtr<IPlayer> player;
    ComPtr<Relay> relay;
};

// m_self owns a pointer to this object, and relays hold it weakly, so it expires with the preview.
// The preview must therefore not move.
PagePreview::PagePreview(MediaPageHost& host, std::function<void()> ended)
    : m_host(host), m_ended(std::move(ended)), m_self(std::make_shared<PagePreview*>(this)) {}

PagePreview::~PagePreview() {
    release();
}

bool PagePreview::holdsPlayer() const {
    return m_held != nullptr;
}

void PagePreview::release() {
    if (!m_held) return;
    // The callback goes first: the library waits for a call in progress, and an end that
    // still arrives finds the relay detached.
    m_held->player->SetCallback(nullptr);
    m_held->relay->detach();
    // Stopping after the detach keeps an end raised by Stop() itself from being passed on.
    m_held->player->Stop();
    m_held.reset();
}

PagePreview::Start PagePreview::play(const Bytes& bytes) {
    release();
    // Makes an end still in the queue stale: if run 1 ends and run 2 starts first, endedBy(1)
    // finds serial 2 and returns.
    ++m_serial;
    ComPtr<ICALFactory> factory;
    if (!m_host.audioFactory(factory.put()) || !factory) return Start::NoLibrary;
    // The factory takes a writable buffer.
    std::vector<std::uint8_t> copy(bytes.begin(), bytes.end());
    ComPtr<IBaseAudio> audio;
    // The size is tested before the cast to 32 bits, where 0x100000000 bytes would turn into 0.
    if (copy.size() > 0xFFFFFFFFu ||
        FAILED(factory->CreateAudioFromBuffer(reinterpret_cast<I1*>(copy.data()),
                                              static_cast<UI4>(copy.size()), audio.put())))
        return Start::NoLibrary;
    auto held = std::make_unique<Held>();
    if (FAILED(audio.queryInterface(held->player)) || !held->player) return Start::NoLibrary;
    held->relay = ComPtr<Relay>(new Relay(m_host, m_self, m_serial));
    held->player->SetCallback(held->relay.get());
    audio = nullptr;
    factory = nullptr;
    // Stored before Play(), so the player stays held even when starting fails, and a later stop()
    // still returns true.
    m_held = std::move(held);
    return FAILED(m_held->player->Play()) ? Start::PlayFailed : Start::Playing;
}

// True means a player is held, not that it was playing. The player is kept until release().
bool PagePreview::stop() {
    if (!m_held) return false;
    m_held->player->Stop();
    return true;
}

void PagePreview::endedBy(std::uint64_t serial) {
    if (serial != m_serial || !m_held) return;
    m_held->player->Stop();
    // Called last, since the owner may start or release a preview from it.
    if (m_ended) m_ended();
}

}  // namespace kel::forge::views
