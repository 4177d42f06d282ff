/*
 * Builds and drives a graph of connected media filters. Rendering tries filters already present,
 * then registered ones; connecting tries the two pins, then registered filters in between. Added
 * filters go to the back of m_filters, so a failed attempt is undone by cutting the list to its
 * earlier length. pauseLocked, runLocked and stopLocked need m_lock held and visit filters
 * downstream first; the position is m_seekBase plus the stream time. Events use m_eventLock
 * instead, so that filter threads can report while m_lock is held. m_stopping is set before a stop
 * takes m_lock, to release a thread waiting in the dynamic Reconnect.
 */
#include "graph/FilterGraph.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <limits>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/FileDescriptor.h"
#include "base/InputFile.h"
#include "base/Registry.h"
#include "base/TextConversion.h"
#include "com/Activation.h"
#include "com/Guarded.h"
#include "graph/AsyncReader.h"
#include "graph/CheckBytes.h"
#include "graph/Enumerate.h"
#include "graph/FilterMapper.h"
#include "graph/SystemClock.h"

namespace kel::graph {

using namespace kel::base;
using kel::com::ComPtr;

namespace {

PIN_DIRECTION directionOf(IPin* pin) {
    PIN_DIRECTION direction = PINDIR_INPUT;
    pin->QueryDirection(&direction);
    return direction;
}

// QueryPinInfo hands over a reference in pFilter; adopt takes it as it is, so the filter is
// released once with the returned pointer. Null when the pin does not answer.
ComPtr<IBaseFilter> filterOf(IPin* pin) {
    PIN_INFO info{};
    if (FAILED(pin->QueryPinInfo(&info))) return nullptr;
    return ComPtr<IBaseFilter>::adopt(info.pFilter);
}

// The result of ConnectedTo is dropped because a null peer says the same thing: callers use this
// as their test for a free pin.
ComPtr<IPin> peerOf(IPin* pin) {
    ComPtr<IPin> peer;
    pin->ConnectedTo(peer.put());
    return peer;
}

// The distinct major type and subtype pairs a pin offers.
std::vector<std::pair<GUID, GUID>> offeredTypes(IPin* pin) {
    std::vector<std::pair<GUID, GUID>> types;
    ComPtr<IEnumMediaTypes> list;
    if (FAILED(pin->EnumMediaTypes(list.put()))) return types;
    MediaType* type = nullptr;
    ULONG fetched = 0;
    while (list->Next(1, &type, &fetched) == S_OK) {
        std::pair<GUID, GUID> pair{type->majortype, type->subtype};
        delete type;
        if (std::find(types.begin(), types.end(), pair) == types.end()) types.push_back(pair);
    }
    return types;
}

// Most filters that connectThrough may put between two pins. It refuses to go deeper once the
// chain holds four classes, but the fourth one still gets its try at reaching the input.
constexpr int kMaxChain = 4;

// Registered filters above "do not use" taking the type; none when the store is unreadable.
std::vector<CLSID> registeredFor(const GUID& major, const GUID& sub) {
    try {
        return FilterMapper::matching(MERIT_DO_NOT_USE + 1, &major, &sub);
    } catch (const std::exception&) {
        return {};
    }
}

// An output pin rules the filter out even when it is not connected, and so does having no
// connected input: a renderer that receives nothing cannot be expected to report completion and
// would hold back the graph's own.
bool isRenderer(IBaseFilter* filter) {
    bool connectedInput = false;
    for (auto& pin : pinsOf(filter)) {
        if (directionOf(pin.get()) == PINDIR_OUTPUT) return false;
        if (peerOf(pin.get())) connectedInput = true;
    }
    return connectedInput;
}

// A snapshot: it owns references to the filters present when it was made, so later changes to the
// graph neither show nor make it stale, and no lock or version is needed.
class FilterList : public kel::com::ComObject<IEnumFilters> {
public:
    explicit FilterList(std::vector<ComPtr<IBaseFilter>> filters, std::size_t position = 0)
        : m_filters(std::move(filters)), m_position(position) {}
    HRESULT Next(ULONG count, IBaseFilter** filters, ULONG* fetched) override {
        if (filters == nullptr) return E_POINTER;
        if (fetched == nullptr && count > 1) return E_INVALIDARG;
        ULONG got = 0;
        while (got < count && m_position < m_filters.size()) {
            filters[got] = m_filters[m_position++].get();
            filters[got++]->AddRef();
        }
        if (fetched != nullptr) *fetched = got;
        return got == count ? S_OK : S_FALSE;
    }
    HRESULT Skip(ULONG count) override {
        // m_position never passes the end, so this cannot wrap. With three filters at position 1,
        // Skip(5) finds 2 left, moves to 3 and says S_FALSE.
        const std::size_t left = m_filters.size() - m_position;
        m_position += std::min<std::size_t>(count, left);
        return count <= left ? S_OK : S_FALSE;
    }
    HRESULT Reset() override {
        m_position = 0;
        return S_OK;
    }
    HRESULT Clone(IEnumFilters** clone) override {
        if (clone == nullptr) return E_POINTER;
        return kel::com::guarded([&] {
            auto* copy = new FilterList(m_filters, m_position);
            copy->NonDelegatingQueryInterface(IEnumFilters::kIid, reinterpret_cast<void**>(clone));
        });
    }

private:
    std::vector<ComPtr<IBaseFilter>> m_filters;
    std::size_t m_position;
};

}  // namespace

FilterGraph::FilterGraph(IUnknown* outer) : ComObject(outer) {}

FilterGraph::~FilterGraph() {
    // Set before the lock is asked for, so that a thread waiting in the dynamic Reconnect gives
    // up.
    m_stopping.set();
    ScopedLock lock(m_lock);
    stopLocked();
    // Connected pins hold their peers: break every connection before letting go.
    for (auto& entry : m_filters)
        for (auto& pin : pinsOf(entry.filter.get())) pin->Disconnect();
    for (auto& entry : m_filters) entry.filter->JoinFilterGraph(nullptr, nullptr);
}

// Compares interface pointers and reads m_filters unguarded, so callers hold m_lock.
bool FilterGraph::inGraph(IBaseFilter* filter) const {
    return std::any_of(m_filters.begin(), m_filters.end(),
                       [&](const Entry& e) { return e.filter.get() == filter; });
}

// Finds a free name, enters the filter in m_filters, tells it about the graph and gives it the
// clock, if one is set. The filter's state is left alone: adding to a running graph does not start
// it, which the dynamic Reconnect does by itself.
HRESULT FilterGraph::AddFilter(IBaseFilter* filter, const char16_t* name) {
    if (filter == nullptr) return E_POINTER;
    ScopedLock lock(m_lock);
    if (inGraph(filter)) return E_INVALIDARG;
    std::u16string wanted = name != nullptr ? std::u16string(name) : std::u16string();
    if (wanted.empty()) {
        FILTER_INFO info{};
        if (SUCCEEDED(filter->QueryFilterInfo(&info))) {
            wanted = info.achName;
            // QueryFilterInfo adds a reference to the graph it reports; without this release that
            // graph would never go away.
            if (info.pGraph != nullptr) info.pGraph->Release();
        }
    }
    if (wanted.empty()) wanted = u"Filter";
    auto taken = [&](const std::u16string& candidate) {
        return std::any_of(m_filters.begin(), m_filters.end(),
                           [&](const Entry& e) { return e.name == candidate; });
    };
    // FindFilterByName needs names to be unique. A second Decoder becomes Decoder 0001 and a third
    // Decoder 0002, since the number is appended to the wanted name each time.
    std::u16string unique = wanted;
    for (int n = 1; taken(unique); ++n) {
        char digits[16];
        std::snprintf(digits, sizeof digits, " %04d", n);
        unique = wanted + std::u16string(digits, digits + std::char_traits<char>::length(digits));
    }
    // Entered at the back before joining, so that a refusal is undone by pop_back. connectThrough
    // and renderLocked also count on new filters being at the back.
    HRESULT hr = kel::com::guarded([&] { m_filters.push_back({ComPtr<IBaseFilter>(filter), unique}); });
    if (FAILED(hr)) return hr;
    hr = filter->JoinFilterGraph(static_cast<IFilterGraph2*>(this), unique.c_str());
    if (FAILED(hr)) {
        m_filters.pop_back();
        return hr;
    }
    if (m_clock) filter->SetSyncSource(m_clock.get());
    return unique == wanted ? S_OK : VFW_S_DUPLICATE_NAME;
}

HRESULT FilterGraph::RemoveFilter(IBaseFilter* filter) {
    if (filter == nullptr) return E_POINTER;
    ScopedLock lock(m_lock);
    auto it = std::find_if(m_filters.begin(), m_filters.end(),
                           [&](const Entry& e) { return e.filter.get() == filter; });
    if (it == m_filters.end()) return VFW_E_NOT_FOUND;
    // Keeps the filter alive after erase drops the graph's reference, as the caller may have
    // passed a pointer it does not own.
    ComPtr<IBaseFilter> hold = it->filter;
    if (m_state != State_Stopped) filter->Stop();
    for (auto& pin : pinsOf(filter)) {
        if (ComPtr<IPin> peer = peerOf(pin.get())) {
            // Disconnect lets go of one side only, so both ends are told; otherwise the peer would
            // keep pointing at a pin of a removed filter.
            peer->Disconnect();
            pin->Disconnect();
        }
    }
    filter->SetSyncSource(nullptr);
    filter->JoinFilterGraph(nullptr, nullptr);
    m_filters.erase(it);
    return S_OK;
}

HRESULT FilterGraph::EnumFilters(IEnumFilters** filters) {
    if (filters == nullptr) return E_POINTER;
    *filters = nullptr;
    ScopedLock lock(m_lock);
    return kel::com::guarded([&] {
        std::vector<ComPtr<IBaseFilter>> list;
        for (auto& entry : m_filters) list.push_back(entry.filter);
        auto* created = new FilterList(std::move(list));
        created->NonDelegatingQueryInterface(IEnumFilters::kIid, reinterpret_cast<void**>(filters));
    });
}

HRESULT FilterGraph::FindFilterByName(const char16_t* name, IBaseFilter** filter) {
    if (name == nullptr || filter == nullptr) return E_POINTER;
    *filter = nullptr;
    ScopedLock lock(m_lock);
    for (auto& entry : m_filters) {
        if (entry.name == name) {
            *filter = entry.filter.get();
            (*filter)->AddRef();
            return S_OK;
        }
    }
    return VFW_E_NOT_FOUND;
}

HRESULT FilterGraph::ConnectDirect(IPin* output, IPin* input, const MediaType* type) {
    if (output == nullptr || input == nullptr) return E_POINTER;
    ScopedLock lock(m_lock);
    if (directionOf(output) != PINDIR_OUTPUT || directionOf(input) != PINDIR_INPUT)
        return VFW_E_INVALID_DIRECTION;
    ComPtr<IBaseFilter> from = filterOf(output), to = filterOf(input);
    if (!inGraph(from.get()) || !inGraph(to.get())) return VFW_E_NOT_IN_GRAPH;
    return output->Connect(input, type);
}

HRESULT FilterGraph::Connect(IPin* output, IPin* input) {
    if (output == nullptr || input == nullptr) return E_POINTER;
    ScopedLock lock(m_lock);
    // ConnectDirect takes m_lock again, so the lock has to be re-entrant. The failures listed next
    // cannot be cured by a filter in between; any other one starts the search for a chain.
    const HRESULT direct = ConnectDirect(output, input, nullptr);
    if (SUCCEEDED(direct) || direct == VFW_E_INVALID_DIRECTION || direct == VFW_E_NOT_IN_GRAPH ||
        direct == VFW_E_ALREADY_CONNECTED)
        return direct;
    std::vector<CLSID> chain;
    return connectThrough(output, input, chain) ? S_OK : VFW_E_CANNOT_CONNECT;
}

ComPtr<IBaseFilter> FilterGraph::addRegistered(const CLSID& clsid) {
    ComPtr<IBaseFilter> filter;
    if (FAILED(kel::com::CoCreateInstance(clsid, nullptr, kel::com::CLSCTX_INPROC_SERVER, IBaseFilter::kIid,
                                          filter.putVoid())))
        return nullptr;
    if (FAILED(AddFilter(filter.get(), nullptr))) return nullptr;
    return filter;
}

// Takes the graph back to its first count entries, newest first, with RemoveFilter breaking their
// connections. Works only while the entries before count are untouched since the caller noted the
// size.
void FilterGraph::removeAddedSince(std::size_t count) {
    while (m_filters.size() > count) {
        ComPtr<IBaseFilter> last = m_filters.back().filter;
        RemoveFilter(last.get());
    }
}

// Depth-first search for converters between two pins. Each step adds one registered filter,
// connects output to it and tries its outputs on input, first directly, then through a further
// step: for output, A, B, input the chain grows to A, then A, B. On success the filters stay in
// the graph; on failure those added are taken out again.
bool FilterGraph::connectThrough(IPin* output, IPin* input, std::vector<CLSID>& chain) {
    if (static_cast<int>(chain.size()) >= kMaxChain) return false;
    for (const auto& [major, sub] : offeredTypes(output)) {
        // Registered transforms taking the type, highest merit first, never those marked
        // not to be used, and no class twice in one chain.
        for (const CLSID& clsid : registeredFor(major, sub)) {
            if (std::find(chain.begin(), chain.end(), clsid) != chain.end()) continue;
            const std::size_t before = m_filters.size();
            ComPtr<IBaseFilter> filter = addRegistered(clsid);
            if (!filter) continue;
            chain.push_back(clsid);
            bool done = false;
            for (auto& in : pinsOf(filter.get())) {
                if (directionOf(in.get()) != PINDIR_INPUT || peerOf(in.get())) continue;
                if (FAILED(output->Connect(in.get(), nullptr))) continue;
                for (auto& out : pinsOf(filter.get())) {
                    if (directionOf(out.get()) != PINDIR_OUTPUT || peerOf(out.get())) continue;
                    if (SUCCEEDED(out->Connect(input, nullptr)) || connectThrough(out.get(), input, chain)) {
                        done = true;
                        break;
                    }
                }
                break;
            }
            // The class leaves the chain on success and failure alike, so that other branches may
            // use it again.
            chain.pop_back();
            if (done) return true;
            // A dead end: everything added for it goes, with its connections.
            removeAddedSince(before);
        }
    }
    return false;
}

// Frees this pin's side only; the caller must disconnect the peer as well.
HRESULT FilterGraph::Disconnect(IPin* pin) {
    if (pin == nullptr) return E_POINTER;
    return pin->Disconnect();
}

HRESULT FilterGraph::Reconnect(IPin* pin) {
    return ReconnectEx(pin, nullptr);
}

HRESULT FilterGraph::ReconnectEx(IPin* pin, const MediaType* type) {
    if (pin == nullptr) return E_POINTER;
    ScopedLock lock(m_lock);
    ComPtr<IPin> peer = peerOf(pin);
    if (!peer) return VFW_E_NOT_CONNECTED;
    IPin* output = directionOf(pin) == PINDIR_OUTPUT ? pin : peer.get();
    IPin* input = output == pin ? peer.get() : pin;
    // Read before anything is let go, because a disconnected pin has no type to give and both ways
    // back below need it.
    MediaType previous;
    output->ConnectionMediaType(&previous);
    // The input goes first: while the output still holds the connection, a refusal to let
    // go on its side can be undone by handing the input its side back.
    HRESULT hr = input->Disconnect();
    if (FAILED(hr)) return hr;
    hr = output->Disconnect();
    if (FAILED(hr)) {
        input->ReceiveConnection(output, &previous);
        return hr;
    }
    hr = output->Connect(input, type);
    // A refused type leaves the pins as they were.
    if (FAILED(hr)) output->Connect(input, &previous);
    return hr;
}

HRESULT FilterGraph::SetDefaultSyncSource() {
    return kel::com::guarded([&] {
        ComPtr<IReferenceClock> clock = ComPtr<IReferenceClock>::adopt(new SystemClock());
        clock->AddRef();
        return SetSyncSource(clock.get());
    });
}

HRESULT FilterGraph::renderLocked(IPin* output, int depth) {
    // A pin that builds its own downstream does it.
    ComPtr<IStreamBuilder> builder;
    if (SUCCEEDED(ComPtr<IPin>(output).queryInterface(builder))) {
        HRESULT hr = builder->Render(output, static_cast<IGraphBuilder*>(this));
        if (FAILED(hr)) builder->Backout(output, static_cast<IGraphBuilder*>(this));
        return hr;
    }
    // Stops endless recursion through filters that keep offering new outputs; the first output is
    // depth 0, so seventeen levels are tried.
    if (depth > 16) return VFW_E_CANNOT_RENDER;
    ComPtr<IBaseFilter> own = filterOf(output);
    // Free inputs of filters already in the graph, in adding order.
    std::vector<ComPtr<IBaseFilter>> candidates;
    // Copied because deeper calls add to and remove from m_filters, which would upset a loop over
    // it. The pin's own filter is left out so that it cannot feed itself.
    for (auto& entry : m_filters)
        if (entry.filter != own) candidates.push_back(entry.filter);
    for (auto& filter : candidates) {
        for (auto& input : pinsOf(filter.get())) {
            if (directionOf(input.get()) != PINDIR_INPUT || peerOf(input.get())) continue;
            if (FAILED(output->Connect(input.get(), nullptr))) continue;
            // On down to filters without outputs; a dead end is backed out.
            bool rendered = true;
            for (auto& next : pinsOf(filter.get())) {
                if (directionOf(next.get()) != PINDIR_OUTPUT || peerOf(next.get())) continue;
                // Each free output has to render; a single failure makes this input a dead end.
                if (FAILED(renderLocked(next.get(), depth + 1))) rendered = false;
            }
            if (rendered) return S_OK;
            for (auto& next : pinsOf(filter.get()))
                if (directionOf(next.get()) == PINDIR_OUTPUT) {
                    if (ComPtr<IPin> peer = peerOf(next.get())) {
                        peer->Disconnect();
                        next->Disconnect();
                    }
                }
            input->Disconnect();
            output->Disconnect();
        }
    }
    // Then registered filters taking one of the output's types, highest merit first.
    for (const auto& [major, sub] : offeredTypes(output)) {
        for (const CLSID& clsid : registeredFor(major, sub)) {
            // Noted before the filter is added, so that a dead end also takes back the filters
            // that deeper calls put in below it.
            const std::size_t before = m_filters.size();
            ComPtr<IBaseFilter> filter = addRegistered(clsid);
            if (!filter) continue;
            bool rendered = false;
            for (auto& input : pinsOf(filter.get())) {
                if (directionOf(input.get()) != PINDIR_INPUT || peerOf(input.get())) continue;
                if (FAILED(output->Connect(input.get(), nullptr))) continue;
                // A filter without outputs needs nothing more once connected; otherwise each free
                // output has to render in turn.
                rendered = true;
                for (auto& next : pinsOf(filter.get())) {
                    if (directionOf(next.get()) != PINDIR_OUTPUT || peerOf(next.get())) continue;
                    if (FAILED(renderLocked(next.get(), depth + 1))) rendered = false;
                }
                break;
            }
            if (rendered) return S_OK;
            removeAddedSince(before);
        }
    }
    return VFW_E_CANNOT_RENDER;
}

HRESULT FilterGraph::Render(IPin* output) {
    if (output == nullptr) return E_POINTER;
    ScopedLock lock(m_lock);
    if (directionOf(output) != PINDIR_OUTPUT) return VFW_E_INVALID_DIRECTION;
    if (peerOf(output)) return VFW_E_ALREADY_CONNECTED;
    return renderLocked(output, 0);
}

// Finds the source filter by the file's check bytes, creates it, adds it and has it load the file.
// The changed name that AddFilter may give is not reported: the answer is S_OK then too.
HRESULT FilterGraph::AddSourceFilter(const char16_t* file, const char16_t* filterName, IBaseFilter** filter) {
    if (file == nullptr || filter == nullptr) return E_POINTER;
    *filter = nullptr;
    ScopedLock lock(m_lock);
    std::optional<FileTypeMatch> match;
    {
        // Opened without waiting for a FIFO's writer; only its check bytes are read.
        InputFile input;
        try {
            input = openInputFile(utf16ToUtf8(file),
                                  static_cast<std::uint64_t>(std::numeric_limits<LONGLONG>::max()));
        } catch (const InputFileError& error) {
            return error.kind() == InputFileError::Kind::NotRegular ? VFW_E_UNKNOWN_FILE_TYPE
                                                                    : hresultFromErrno(error.error());
        }
        const FileDescriptor& fd = input.file;
        const struct stat& info = input.status;
        // The reader matchCheckBytes expects: it fills the whole span or says false. A short read
        // goes on from done, an interrupted one is repeated, and 0, the end of the file, is a
        // failure.
        const ByteReader read = [&](std::int64_t position, std::span<std::uint8_t> bytes) {
            std::size_t done = 0;
            while (done < bytes.size()) {
                const ssize_t n = ::pread(fd.get(), bytes.data() + done, bytes.size() - done,
                                          static_cast<off_t>(position + static_cast<std::int64_t>(done)));
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) return false;
                done += static_cast<std::size_t>(n);
            }
            return true;
        };
        try {
            match = findFileType(info.st_size, read);
        } catch (const RegistryError&) {
            return REGDB_E_READREGDB;
        }
    }
    if (!match) return VFW_E_UNKNOWN_FILE_TYPE;
    const std::size_t before = m_filters.size();
    ComPtr<IBaseFilter> source;
    if (FAILED(kel::com::CoCreateInstance(match->sourceFilter, nullptr, kel::com::CLSCTX_INPROC_SERVER,
                                          IBaseFilter::kIid, source.putVoid())))
        return VFW_E_CANNOT_LOAD_SOURCE_FILTER;
    ComPtr<IFileSourceFilter> loader;
    if (FAILED(source.queryInterface(loader))) return VFW_E_CANNOT_LOAD_SOURCE_FILTER;
    if (HRESULT hr = AddFilter(source.get(), filterName != nullptr ? filterName : file); FAILED(hr))
        return hr;
    const MediaType type(MEDIATYPE_Stream, match->subtype);
    if (HRESULT hr = loader->Load(file, &type); FAILED(hr)) {
        removeAddedSince(before);
        return hr;
    }
    *filter = source.detach();
    return S_OK;
}

// Adds the source for the file and renders each of its outputs; the second name is ignored.
// Filters put in for the first output can serve the later ones, as renderLocked looks at the
// graph's own filters first.
HRESULT FilterGraph::RenderFile(const char16_t* file, const char16_t*) {
    if (file == nullptr) return E_POINTER;
    ScopedLock lock(m_lock);
    const std::size_t before = m_filters.size();
    ComPtr<IBaseFilter> source;
    if (HRESULT hr = AddSourceFilter(file, nullptr, source.put()); FAILED(hr)) return hr;
    int outputs = 0, rendered = 0;
    for (auto& pin : pinsOf(source.get())) {
        if (directionOf(pin.get()) != PINDIR_OUTPUT) continue;
        ++outputs;
        if (SUCCEEDED(renderLocked(pin.get(), 0))) ++rendered;
    }
    // A source without outputs ends here too, and is taken out with the rest. With two outputs,
    // one rendered gives VFW_S_PARTIAL_RENDER and both give S_OK.
    if (rendered == 0) {
        removeAddedSince(before);
        return VFW_E_CANNOT_RENDER;
    }
    return rendered < outputs ? VFW_S_PARTIAL_RENDER : S_OK;
}

// Changes while running

namespace {

// The first filter downstream of filter along its first connected output.
ComPtr<IBaseFilter> nextDownstream(IBaseFilter* filter) {
    for (auto& pin : pinsOf(filter)) {
        if (directionOf(pin.get()) != PINDIR_OUTPUT) continue;
        if (ComPtr<IPin> peer = peerOf(pin.get())) return filterOf(peer.get());
    }
    return nullptr;
}

}  // namespace

// Swaps the part of the graph between two pins while the graph may be streaming: drain, lock,
// remove, connect, then start what is new. Up to the removal, a stop or abort leaves the
// connections as they were. It runs on a streaming thread, so it must not block on m_lock.
HRESULT FilterGraph::Reconnect(IPin* output, IPin* input, const MediaType* type, IBaseFilter* filter,
                               Event* abort, DWORD flags) {
    if (output == nullptr || input == nullptr) return E_POINTER;
    // No flag is offered: one asked for is refused rather than passed over.
    if (flags != 0) return E_INVALIDARG;
    if (directionOf(output) != PINDIR_OUTPUT || directionOf(input) != PINDIR_INPUT)
        return VFW_E_INVALID_DIRECTION;
    ComPtr<IPinConnection> end;
    if (FAILED(ComPtr<IPin>(input).queryInterface(end)) || end->IsEndPin() != S_OK) return E_NOINTERFACE;
    if (abort != nullptr && abort->wait(0)) return VFW_E_STATE_CHANGED;

    // Drain the chain: end of stream from output's peer down to the end pin.
    Event drained(ResetMode::Manual);
    // Registered before the end of stream is sent, so that a quick arrival is not missed.
    end->NotifyEndOfStream(&drained);
    if (ComPtr<IPin> peer = peerOf(output)) {
        // With the two pins joined directly, or output unconnected, nothing lies between them to
        // drain, so the event is set by hand.
        if (peer.get() == input)
            drained.set();
        else
            peer->EndOfStream();
    } else {
        drained.set();
    }
    // Stands in for an abort event the caller did not give, so that the order of the wait stays
    // the same: 0 abort, 1 stopping, 2 drained. Only index 2 lets the work go on.
    Event never(ResetMode::Manual);
    Event* abortEvent = abort != nullptr ? abort : &never;
    const WaitResult woken = waitForAny({abortEvent, &m_stopping, &drained}, kInfinite);
    // drained is a local; the end pin must forget it before this method returns.
    end->NotifyEndOfStream(nullptr);
    if (woken.status != WaitStatus::Signalled || woken.index != 2) return VFW_E_STATE_CHANGED;

    // The graph lock, giving way to a stop that waits for this (streaming) thread.
    while (!m_lock.tryLock()) {
        // A stop may hold m_lock while it waits for this thread, so blocking on the lock here
        // could deadlock. Instead it is tried again after each short wait, which a stop or abort
        // ends.
        const WaitResult interrupted = waitForAny({abortEvent, &m_stopping}, 1);
        if (interrupted.status == WaitStatus::Signalled) return VFW_E_STATE_CHANGED;
    }
    // tryLock has taken the lock already, so this only releases it, on whichever return comes.
    struct Unlock {
        CriticalSection& lock;
        ~Unlock() { lock.unlock(); }
    } unlock{m_lock};

    // Take out the filters between output and input.
    ComPtr<IBaseFilter> last = filterOf(input);
    std::vector<ComPtr<IBaseFilter>> between;
    // Walks from output's peer up to, but not including, the filter that owns input. The bound of
    // 64 ends the walk if the connections form a loop.
    if (ComPtr<IPin> peer = peerOf(output)) {
        for (ComPtr<IBaseFilter> f = filterOf(peer.get()); f && f != last && between.size() < 64;
             f = nextDownstream(f.get()))
            between.push_back(f);
    }
    for (auto& f : between) f->Stop();
    if (HRESULT hr = output->Disconnect(); FAILED(hr)) return hr;
    // The input's filter may still be running, so its side goes through DynamicDisconnect and not
    // Disconnect.
    if (HRESULT hr = end->DynamicDisconnect(); FAILED(hr)) return hr;
    for (auto& f : between) RemoveFilter(f.get());

    // Connect again, then bring what was added to the graph's state, downstream first.
    const std::size_t before = m_filters.size();
    HRESULT hr = S_OK;
    if (filter != nullptr) {
        if (!inGraph(filter)) hr = AddFilter(filter, nullptr);
        bool in = false, out = false;
        for (auto& pin : pinsOf(filter)) {
            if (FAILED(hr)) break;
            if (directionOf(pin.get()) == PINDIR_INPUT && !in)
                in = SUCCEEDED(output->Connect(pin.get(), type));
            else if (directionOf(pin.get()) == PINDIR_OUTPUT && !out)
                out = SUCCEEDED(pin->Connect(input, nullptr));
        }
        if (SUCCEEDED(hr) && !(in && out)) hr = VFW_E_CANNOT_CONNECT;
    } else if (FAILED(output->Connect(input, type))) {
        std::vector<CLSID> chain;
        if (!connectThrough(output, input, chain)) hr = VFW_E_CANNOT_CONNECT;
    }
    if (FAILED(hr)) {
        // before was counted after the old filters went, so this takes out the new ones only; the
        // old ones are not put back.
        removeAddedSince(before);
        return hr;
    }
    std::vector<IBaseFilter*> added;
    for (std::size_t i = before; i < m_filters.size(); ++i) added.push_back(m_filters[i].filter.get());
    // A filter that was in the graph beforehand is not among the appended entries, but it may need
    // starting all the same.
    if (filter != nullptr && std::find(added.begin(), added.end(), filter) == added.end())
        added.push_back(filter);
    for (IBaseFilter* f : downstreamFirst()) {
        if (std::find(added.begin(), added.end(), f) == added.end()) continue;
        // A paused graph only needs Pause, a running one Pause and then Run with the graph's own
        // m_start, so that the new filters share its stream time; a stopped one needs neither.
        if (m_state != State_Stopped)
            if (HRESULT state = f->Pause(); FAILED(state)) return state;
        if (m_state == State_Running)
            if (HRESULT state = f->Run(m_start); FAILED(state)) return state;
    }
    return S_OK;
}

HRESULT FilterGraph::RemoveChain(IBaseFilter* start, IBaseFilter* end) {
    if (start == nullptr) return E_POINTER;
    ScopedLock lock(m_lock);
    if (!inGraph(start) || (end != nullptr && !inGraph(end))) return VFW_E_NOT_IN_GRAPH;
    std::vector<ComPtr<IBaseFilter>> chain;
    for (ComPtr<IBaseFilter> f(start); f && chain.size() < 64; f = nextDownstream(f.get())) {
        chain.push_back(f);
        if (f.get() == end) break;
    }
    // Checked before anything is stopped or removed, so an end that start does not lead to leaves
    // the graph untouched.
    if (end != nullptr && chain.back().get() != end) return VFW_E_NOT_FOUND;
    for (auto& f : chain) f->Stop();
    for (auto& f : chain) RemoveFilter(f.get());
    return S_OK;
}

// State

std::vector<IBaseFilter*> FilterGraph::downstreamFirst() const {
    // A depth-first walk that enters a filter after the ones it feeds: source, decoder, renderer
    // gives renderer, decoder, source, so a filter is started after its receivers. The pointers
    // are not owned and are good only while m_lock is held.
    std::vector<IBaseFilter*> order;
    std::set<IBaseFilter*> seen;
    std::function<void(IBaseFilter*)> visit = [&](IBaseFilter* filter) {
        // Entered before going deeper, so a filter reached along two paths appears once and a loop
        // ends.
        if (!seen.insert(filter).second) return;
        for (auto& pin : pinsOf(filter)) {
            if (directionOf(pin.get()) != PINDIR_OUTPUT) continue;
            if (ComPtr<IPin> peer = peerOf(pin.get()))
                if (ComPtr<IBaseFilter> next = filterOf(peer.get()); next && inGraph(next.get()))
                    visit(next.get());
        }
        order.push_back(filter);
    };
    for (auto& entry : m_filters) visit(entry.filter.get());
    return order;
}

void FilterGraph::beginStreamingLocked() {
    // Filters are asked before the event lock is taken: their threads send events.
    std::set<IBaseFilter*> renderers;
    for (auto& entry : m_filters)
        if (isRenderer(entry.filter.get())) renderers.insert(entry.filter.get());
    std::lock_guard events(m_eventLock);
    // Fixed until the next start from stopped: Notify waits for just these filters before it
    // reports completion.
    m_renderers = std::move(renderers);
    m_completed.clear();
    m_completeSent = false;
    m_finished = false;
}

// Time since m_start on the clock, frozen while paused and 0 when stopped or without a clock. With
// m_start 1000 a clock at 1500 gives 500; a start still ahead gives 0 and not a negative time.
REFERENCE_TIME FilterGraph::streamTimeLocked() const {
    if (m_state == State_Paused) return m_pausedAt;
    if (m_state != State_Running || !m_clock) return 0;
    REFERENCE_TIME now = 0;
    m_clock->GetTime(&now);
    return std::max<REFERENCE_TIME>(0, now - m_start);
}

HRESULT FilterGraph::pauseLocked() {
    // Has to come first, as SetSyncSource refuses once the graph is no longer stopped.
    if (!m_clockChosen) {
        // The first pause takes the system clock unless the caller chose one (or none).
        HRESULT hr = SetDefaultSyncSource();
        if (FAILED(hr)) return hr;
    }
    if (m_state == State_Stopped) {
        // Before the filters are paused, since from then on their threads may report completion.
        beginStreamingLocked();
        m_pausedAt = 0;
    } else if (m_state == State_Running) {
        // Taken while m_state still says running; afterwards streamTimeLocked would return the old
        // m_pausedAt.
        m_pausedAt = streamTimeLocked();
    }
    for (IBaseFilter* filter : downstreamFirst())
        if (HRESULT hr = filter->Pause(); FAILED(hr)) return hr;
    m_state = State_Paused;
    return S_OK;
}

HRESULT FilterGraph::runLocked(REFERENCE_TIME start, bool startGiven) {
    if (m_state == State_Stopped || m_state == State_Running) {
        if (m_state == State_Running) return S_OK;
        if (HRESULT hr = pauseLocked(); FAILED(hr)) return hr;
    }
    if (!startGiven) {
        REFERENCE_TIME now = 0;
        if (m_clock) m_clock->GetTime(&now);
        // Moves the start back by the time already played, so that stream time goes on where it
        // paused: clock 10000 and m_pausedAt 3000 give start 7000, and 10000 - 7000 is 3000 again.
        start = m_clock ? now - m_pausedAt : 0;
    }
    m_start = start;
    for (IBaseFilter* filter : downstreamFirst())
        if (HRESULT hr = filter->Run(start); FAILED(hr)) return hr;
    m_state = State_Running;
    return S_OK;
}

HRESULT FilterGraph::stopLocked() {
    if (m_state == State_Stopped) return S_OK;
    // Read before m_state changes, as stream time is 0 once stopped.
    LONGLONG position = m_seekBase + streamTimeLocked();
    HRESULT result = S_OK;
    // Every filter is stopped even after one fails; the first failure is what the caller gets.
    for (IBaseFilter* filter : downstreamFirst())
        if (HRESULT hr = filter->Stop(); FAILED(hr) && SUCCEEDED(result)) result = hr;
    m_state = State_Stopped;
    // The next run resumes where this one stopped.
    LONGLONG duration = 0;
    // At or past the end, the next run begins again at 0.
    if (SUCCEEDED(GetDuration(&duration)) && position >= duration) position = 0;
    for (auto& seeking : seekers())
        seeking->SetPositions(&position, AM_SEEKING_AbsolutePositioning, nullptr, 0);
    // The position moves into m_seekBase and the stream time restarts: base 5000 and 2000 played
    // become base 7000 and 0.
    m_seekBase = position;
    m_pausedAt = 0;
    return result;
}

HRESULT FilterGraph::Run() {
    ScopedLock lock(m_lock);
    return runLocked(0, false);
}

HRESULT FilterGraph::Run(REFERENCE_TIME start) {
    ScopedLock lock(m_lock);
    return runLocked(start, true);
}

HRESULT FilterGraph::Pause() {
    ScopedLock lock(m_lock);
    return pauseLocked();
}

HRESULT FilterGraph::Stop() {
    m_stopping.set();
    HRESULT hr;
    {
        ScopedLock lock(m_lock);
        hr = stopLocked();
    }
    // Reset only after the filters have stopped; until then a dynamic Reconnect on a streaming
    // thread has to keep giving way.
    m_stopping.reset();
    return hr;
}

HRESULT FilterGraph::GetState(DWORD timeoutMs, FILTER_STATE* state) {
    if (state == nullptr) return E_POINTER;
    std::vector<ComPtr<IBaseFilter>> filters;
    {
        ScopedLock lock(m_lock);
        *state = m_state;
        for (auto& entry : m_filters) filters.push_back(entry.filter);
    }
    // Waiting for filters happens outside the graph lock: their threads may need it.
    HRESULT result = S_OK;
    for (auto& filter : filters) {
        FILTER_STATE own;
        // The timeout applies to each filter, so three filters at 100 ms can take 300 ms. One
        // still in transition makes the answer VFW_S_STATE_INTERMEDIATE, while state holds the
        // graph's own.
        const HRESULT hr = filter->GetState(timeoutMs, &own);
        if (FAILED(hr)) return hr;
        if (hr == VFW_S_STATE_INTERMEDIATE) result = hr;
    }
    return result;
}

HRESULT FilterGraph::GetState(LONG timeoutMs, OAFilterState* state) {
    if (state == nullptr) return E_POINTER;
    FILTER_STATE own;
    const HRESULT hr = GetState(static_cast<DWORD>(timeoutMs < 0 ? kInfinite : timeoutMs), &own);
    *state = own;
    return hr;
}

// Goes through a complete pause first, so that renderers get data for the current position. The
// lock is taken by each step and not held in between.
HRESULT FilterGraph::StopWhenReady() {
    HRESULT hr = Pause();
    if (FAILED(hr)) return hr;
    FILTER_STATE state;
    hr = GetState(kInfinite, &state);
    if (FAILED(hr)) return hr;
    return Stop();
}

HRESULT FilterGraph::GetClassID(CLSID* clsid) {
    if (clsid == nullptr) return E_POINTER;
    *clsid = CLSID_FilterGraph;
    return S_OK;
}

// A null clock is a choice too: m_clockChosen keeps pauseLocked from replacing it with the system
// clock, and stream time then stays at 0. Filters in the graph get the clock here, later ones in
// AddFilter.
HRESULT FilterGraph::SetSyncSource(IReferenceClock* clock) {
    ScopedLock lock(m_lock);
    if (m_state != State_Stopped) return VFW_E_NOT_STOPPED;
    m_clock = clock;
    m_clockChosen = true;
    for (auto& entry : m_filters) entry.filter->SetSyncSource(clock);
    return S_OK;
}

HRESULT FilterGraph::GetSyncSource(IReferenceClock** clock) {
    if (clock == nullptr) return E_POINTER;
    ScopedLock lock(m_lock);
    *clock = m_clock.get();
    if (*clock != nullptr) (*clock)->AddRef();
    return S_OK;
}

// Events

void FilterGraph::queueEvent(LONG code, LONG_PTR param1, LONG_PTR param2) {
    // Callers hold m_eventLock. Completion and aborts are noted in m_finished even when
    // AM_MEDIAEVENT_NONOTIFY keeps events out of the queue, so WaitForCompletion works either way.
    if (code == EC_COMPLETE || code == EC_ERRORABORT || code == EC_USERABORT) {
        m_finished = true;
        m_finishCode = code;
    }
    if (!(m_notifyFlags & AM_MEDIAEVENT_NONOTIFY)) {
        m_events.push_back({code, param1, param2});
        m_eventSignal.set();
    }
    m_eventChanged.notify_all();
}

// Filters may call this on their own threads, so it takes m_eventLock and never m_lock, which a
// stop may be holding. For EC_COMPLETE param2 names the renderer; it is only compared, not
// dereferenced.
HRESULT FilterGraph::Notify(LONG code, LONG_PTR param1, LONG_PTR param2) {
    return kel::com::guarded([&] {
        std::lock_guard lock(m_eventLock);
        if (code != EC_COMPLETE) {
            queueEvent(code, param1, param2);
            return;
        }
        // One completion per run, once every renderer with a connected input is done.
        m_completed.insert(reinterpret_cast<IBaseFilter*>(param2));
        // With two renderers the first completion is only recorded; the second finds both in
        // m_completed and queues the single EC_COMPLETE. Later ones stop here.
        if (m_completeSent) return;
        for (IBaseFilter* renderer : m_renderers)
            if (!m_completed.contains(renderer)) return;
        m_completeSent = true;
        queueEvent(EC_COMPLETE, S_OK, 0);
    });
}

// The signal is a member of the graph, so the handle is good only while the graph lives. It is set
// while events are queued.
HRESULT FilterGraph::GetEventHandle(Waitable** handle) {
    if (handle == nullptr) return E_POINTER;
    *handle = &m_eventSignal;
    return S_OK;
}

HRESULT FilterGraph::GetEvent(LONG* code, LONG_PTR* param1, LONG_PTR* param2, LONG timeoutMs) {
    if (code == nullptr || param1 == nullptr || param2 == nullptr) return E_POINTER;
    std::unique_lock lock(m_eventLock);
    auto ready = [&] { return !m_events.empty(); };
    if (timeoutMs < 0)
        m_eventChanged.wait(lock, ready);
    else if (!m_eventChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready))
        return E_ABORT;
    const QueuedEvent event = m_events.front();
    m_events.pop_front();
    // Cleared under the lock with the last event, so the signal agrees with the queue.
    if (m_events.empty()) m_eventSignal.reset();
    *code = event.code;
    *param1 = event.param1;
    *param2 = event.param2;
    return S_OK;
}

// Watches m_finished and takes nothing from the queue, so GetEvent still delivers the event. Once
// finished, it returns at once until a new start from stopped or an absolute seek clears the flag.
// On a timeout code is 0.
HRESULT FilterGraph::WaitForCompletion(LONG timeoutMs, LONG* code) {
    if (code == nullptr) return E_POINTER;
    *code = 0;
    std::unique_lock lock(m_eventLock);
    auto ready = [&] { return m_finished; };
    if (timeoutMs < 0)
        m_eventChanged.wait(lock, ready);
    else if (!m_eventChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready))
        return E_ABORT;
    *code = m_finishCode;
    return S_OK;
}

HRESULT FilterGraph::FreeEventParams(LONG, LONG_PTR, LONG_PTR) {
    // Parameters are plain values here; EC_USER blocks belong to their receiver.
    return S_OK;
}

HRESULT FilterGraph::SetNotifyFlags(LONG flags) {
    if (flags != 0 && flags != AM_MEDIAEVENT_NONOTIFY) return E_INVALIDARG;
    std::lock_guard lock(m_eventLock);
    m_notifyFlags = flags;
    if (flags & AM_MEDIAEVENT_NONOTIFY) {
        m_events.clear();
        m_eventSignal.reset();
    }
    return S_OK;
}

HRESULT FilterGraph::GetNotifyFlags(LONG* flags) {
    if (flags == nullptr) return E_POINTER;
    std::lock_guard lock(m_eventLock);
    *flags = m_notifyFlags;
    return S_OK;
}

// Seeking

std::vector<ComPtr<IMediaSeeking>> FilterGraph::seekers() const {
    // Callers hold m_lock. For each connected renderer this finds the nearest upstream object with
    // IMediaSeeking, asking the output pin before its filter. Two streams that lead back to the
    // same object give it once, so a seek is not sent to it twice.
    std::vector<ComPtr<IMediaSeeking>> found;
    auto add = [&](ComPtr<IMediaSeeking> seeking) {
        if (std::none_of(found.begin(), found.end(), [&](auto& s) { return s.get() == seeking.get(); }))
            found.push_back(std::move(seeking));
    };
    for (auto& entry : m_filters) {
        if (!isRenderer(entry.filter.get())) continue;
        for (auto& input : pinsOf(entry.filter.get())) {
            ComPtr<IPin> output = peerOf(input.get());
            // Up through filters that do not seek, to the first pin or filter that does.
            for (int hops = 0; output && hops < 64; ++hops) {
                ComPtr<IMediaSeeking> seeking;
                if (SUCCEEDED(output.queryInterface(seeking))) {
                    add(seeking);
                    break;
                }
                ComPtr<IBaseFilter> filter = filterOf(output.get());
                if (!filter) break;
                if (SUCCEEDED(filter.queryInterface(seeking))) {
                    add(seeking);
                    break;
                }
                // Goes on from the first connected input; with none, as at a source, next stays
                // null and the walk ends.
                ComPtr<IPin> next;
                for (auto& pin : pinsOf(filter.get()))
                    if (directionOf(pin.get()) == PINDIR_INPUT && (next = peerOf(pin.get()))) break;
                output = next;
            }
        }
    }
    return found;
}

HRESULT FilterGraph::GetCapabilities(DWORD* capabilities) {
    if (capabilities == nullptr) return E_POINTER;
    ScopedLock lock(m_lock);
    auto list = seekers();
    if (list.empty()) return E_NOTIMPL;
    // Starts with all bits and keeps those that each answering seeker has: 0111 and 0101 leave
    // 0101. The current position is added at the end regardless, because GetCurrentPosition can
    // fall back on the graph's stream time.
    DWORD all = ~DWORD{0};
    for (auto& seeking : list) {
        DWORD own = 0;
        if (SUCCEEDED(seeking->GetCapabilities(&own))) all &= own;
    }
    *capabilities = all | AM_SEEKING_CanGetCurrentPos;
    return S_OK;
}

HRESULT FilterGraph::CheckCapabilities(DWORD* capabilities) {
    if (capabilities == nullptr) return E_POINTER;
    DWORD own = 0;
    if (HRESULT hr = GetCapabilities(&own); FAILED(hr)) return hr;
    // Leaves the asked bits that are lacking: asking for 0110 with 0010 present leaves 0100, hence
    // S_FALSE.
    return (*capabilities & ~own) != 0 ? S_FALSE : S_OK;
}

HRESULT FilterGraph::IsFormatSupported(const GUID* format) {
    if (format == nullptr) return E_POINTER;
    return *format == TIME_FORMAT_MEDIA_TIME ? S_OK : S_FALSE;
}

HRESULT FilterGraph::QueryPreferredFormat(GUID* format) {
    if (format == nullptr) return E_POINTER;
    *format = TIME_FORMAT_MEDIA_TIME;
    return S_OK;
}

HRESULT FilterGraph::GetTimeFormat(GUID* format) {
    return QueryPreferredFormat(format);
}

HRESULT FilterGraph::IsUsingTimeFormat(const GUID* format) {
    return IsFormatSupported(format);
}

// Positions are in media time only, so the one accepted format is the one in use already and
// nothing is stored.
HRESULT FilterGraph::SetTimeFormat(const GUID* format) {
    if (format == nullptr) return E_POINTER;
    return *format == TIME_FORMAT_MEDIA_TIME ? S_OK : E_INVALIDARG;
}

// The longest of the streams: 60 and 62 seconds give 62. result doubles as a flag that a value has
// been stored, so the first answer is not compared with whatever the caller left in duration.
HRESULT FilterGraph::GetDuration(LONGLONG* duration) {
    if (duration == nullptr) return E_POINTER;
    ScopedLock lock(m_lock);
    HRESULT result = E_NOTIMPL;
    for (auto& seeking : seekers()) {
        LONGLONG own = 0;
        if (SUCCEEDED(seeking->GetDuration(&own))) {
            *duration = SUCCEEDED(result) ? std::max(*duration, own) : own;
            result = S_OK;
        }
    }
    return result;
}

HRESULT FilterGraph::GetStopPosition(LONGLONG* stop) {
    if (stop == nullptr) return E_POINTER;
    ScopedLock lock(m_lock);
    HRESULT result = E_NOTIMPL;
    for (auto& seeking : seekers()) {
        LONGLONG own = 0;
        if (SUCCEEDED(seeking->GetStopPosition(&own))) {
            *stop = SUCCEEDED(result) ? std::max(*stop, own) : own;
            result = S_OK;
        }
    }
    return result;
}

HRESULT FilterGraph::GetCurrentPosition(LONGLONG* current) {
    if (current == nullptr) return E_POINTER;
    ScopedLock lock(m_lock);
    for (auto& seeking : seekers())
        if (seeking->GetCurrentPosition(current) == S_OK) return S_OK;
    // Nobody knows it: the stream time since the last start or seek.
    *current = m_seekBase + streamTimeLocked();
    // Stream time can run on after the data has ended, so it is held at the stop position when one
    // is known.
    LONGLONG stop = 0;
    if (SUCCEEDED(GetStopPosition(&stop))) *current = std::min(*current, stop);
    return S_OK;
}

HRESULT FilterGraph::ConvertTimeFormat(LONGLONG* target, const GUID* targetFormat, LONGLONG source,
                                       const GUID* sourceFormat) {
    if (target == nullptr) return E_POINTER;
    if (targetFormat != nullptr && *targetFormat != TIME_FORMAT_MEDIA_TIME) return E_INVALIDARG;
    if (sourceFormat != nullptr && *sourceFormat != TIME_FORMAT_MEDIA_TIME) return E_INVALIDARG;
    *target = source;
    return S_OK;
}

HRESULT FilterGraph::SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG* stop, DWORD stopFlags) {
    ScopedLock lock(m_lock);
    auto list = seekers();
    if (list.empty()) return E_NOTIMPL;
    const bool wasRunning = m_state == State_Running;
    // A running graph pauses for the seek and runs again after it.
    if (wasRunning)
        if (HRESULT hr = pauseLocked(); FAILED(hr)) return hr;
    HRESULT result = S_OK;
    for (auto& seeking : list) {
        // Each seeker gets fresh copies, because it may write its own result back and that must
        // not reach the next one.
        LONGLONG c = current != nullptr ? *current : 0, s = stop != nullptr ? *stop : 0;
        const HRESULT hr = seeking->SetPositions(current != nullptr ? &c : nullptr, currentFlags,
                                                 stop != nullptr ? &s : nullptr, stopFlags);
        if (FAILED(hr) && SUCCEEDED(result)) result = hr;
    }
    if (SUCCEEDED(result) &&
        (currentFlags & AM_SEEKING_PositioningBitsMask) == AM_SEEKING_AbsolutePositioning) {
        // Stream time starts from 0 after an absolute seek, so the base becomes the new position.
        // Completion is cleared as well; without that, playing to the end again would bring no
        // second EC_COMPLETE.
        m_seekBase = *current;
        m_pausedAt = 0;
        std::lock_guard events(m_eventLock);
        m_completed.clear();
        m_completeSent = false;
        m_finished = false;
    }
    // Runs again even if a seeker refused: m_pausedAt then still holds the old stream time, which
    // goes on from there.
    if (wasRunning)
        if (HRESULT hr = runLocked(0, false); FAILED(hr)) return hr;
    return result;
}

HRESULT FilterGraph::GetPositions(LONGLONG* current, LONGLONG* stop) {
    if (current != nullptr)
        if (HRESULT hr = GetCurrentPosition(current); FAILED(hr)) return hr;
    if (stop != nullptr) return GetStopPosition(stop);
    return S_OK;
}

HRESULT FilterGraph::GetAvailable(LONGLONG* earliest, LONGLONG* latest) {
    if (earliest != nullptr) *earliest = 0;
    if (latest != nullptr) return GetDuration(latest);
    return S_OK;
}

HRESULT FilterGraph::SetRate(double rate) {
    return rate == 1.0 ? S_OK : E_NOTIMPL;
}

HRESULT FilterGraph::GetRate(double* rate) {
    if (rate == nullptr) return E_POINTER;
    *rate = 1.0;
    return S_OK;
}

HRESULT FilterGraph::GetPreroll(LONGLONG* preroll) {
    if (preroll == nullptr) return E_POINTER;
    *preroll = 0;
    return S_OK;
}

// Volume and video window

template <typename I>
std::vector<ComPtr<I>> FilterGraph::renderersAnswering() const {
    // Unlike isRenderer this takes filters with no connected input too. The result owns
    // references, so the calls can be made after the lock is dropped, and keeps the order in which
    // the filters were added.
    std::vector<ComPtr<I>> found;
    ScopedLock lock(m_lock);
    for (auto& entry : m_filters) {
        const auto pins = pinsOf(entry.filter.get());
        if (std::any_of(pins.begin(), pins.end(),
                        [](auto& pin) { return directionOf(pin.get()) == PINDIR_OUTPUT; }))
            continue;
        ComPtr<I> answer;
        if (SUCCEEDED(entry.filter.queryInterface(answer))) found.push_back(std::move(answer));
    }
    return found;
}

namespace {

// Calls each (outside the graph lock); the first failure, after all were called.
template <typename I, typename Call>
HRESULT forwardToEach(const std::vector<ComPtr<I>>& targets, Call call) {
    if (targets.empty()) return E_FAIL;
    HRESULT result = S_OK;
    for (auto& target : targets)
        if (HRESULT hr = call(target.get()); FAILED(hr) && SUCCEEDED(result)) result = hr;
    return result;
}

template <typename I, typename Call>
HRESULT forwardToFirst(const std::vector<ComPtr<I>>& targets, Call call) {
    return targets.empty() ? E_FAIL : call(targets.front().get());
}

}  // namespace

// Sets all audio renderers, while get_Volume asks only the first one added; the balance works the
// same way.
HRESULT FilterGraph::put_Volume(LONG volume) {
    return forwardToEach(renderersAnswering<IBasicAudio>(),
                         [&](IBasicAudio* a) { return a->put_Volume(volume); });
}

HRESULT FilterGraph::get_Volume(LONG* volume) {
    if (volume == nullptr) return E_POINTER;
    return forwardToFirst(renderersAnswering<IBasicAudio>(),
                          [&](IBasicAudio* a) { return a->get_Volume(volume); });
}

HRESULT FilterGraph::put_Balance(LONG balance) {
    return forwardToEach(renderersAnswering<IBasicAudio>(),
                         [&](IBasicAudio* a) { return a->put_Balance(balance); });
}

HRESULT FilterGraph::get_Balance(LONG* balance) {
    if (balance == nullptr) return E_POINTER;
    return forwardToFirst(renderersAnswering<IBasicAudio>(),
                          [&](IBasicAudio* a) { return a->get_Balance(balance); });
}

// This and the window calls below reach only the first renderer added that answers IVideoWindow,
// and give E_FAIL when there is none.
HRESULT FilterGraph::put_Owner(OAHWND owner) {
    return forwardToFirst(renderersAnswering<IVideoWindow>(),
                          [&](IVideoWindow* w) { return w->put_Owner(owner); });
}

HRESULT FilterGraph::put_WindowStyle(LONG style) {
    return forwardToFirst(renderersAnswering<IVideoWindow>(),
                          [&](IVideoWindow* w) { return w->put_WindowStyle(style); });
}

HRESULT FilterGraph::put_MessageDrain(OAHWND drain) {
    return forwardToFirst(renderersAnswering<IVideoWindow>(),
                          [&](IVideoWindow* w) { return w->put_MessageDrain(drain); });
}

HRESULT FilterGraph::SetWindowPosition(LONG left, LONG top, LONG width, LONG height) {
    return forwardToFirst(renderersAnswering<IVideoWindow>(),
                          [&](IVideoWindow* w) { return w->SetWindowPosition(left, top, width, height); });
}

HRESULT FilterGraph::put_Visible(OABOOL visible) {
    return forwardToFirst(renderersAnswering<IVideoWindow>(),
                          [&](IVideoWindow* w) { return w->put_Visible(visible); });
}

}  // namespace kel::graph
