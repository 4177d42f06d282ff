// Building: direct and intelligent connection, rendering pins and files.
#include <algorithm>
#include <limits>
#include <optional>

#include <unistd.h>

#include <cerrno>

#include "GraphWalk.h"
#include "base/FileDescriptor.h"
#include "base/InputFile.h"
#include "base/Registry.h"
#include "base/TextConversion.h"
#include "com/Activation.h"
#include "graph/AsyncReader.h"
#include "graph/CheckBytes.h"
#include "graph/Enumerate.h"
#include "graph/FilterGraph.h"

namespace kel::graph {

using namespace kel::base;
using namespace kel::graph::walk;
using kel::com::ComPtr;

namespace {

// Bounds the recursion of connectThrough: four transforms at the most may stand between the two
// pins being joined, which also keeps the number of filters created for a failing search finite.
constexpr int kMaxChain = 4;

}  // namespace

// Joins exactly these two pins, with no filter put between them, and hands back the output pin's
// own result. Both filters must already be in the graph. A null type leaves the choice of format
// to the pins.
HRESULT FilterGraph::ConnectDirect(IPin* output, IPin* input, const MediaType* type) {
    if (output == nullptr || input == nullptr) return E_POINTER;
    // Connect already holds m_lock when it gets here, so the lock has to admit its owner again.
    std::lock_guard lock(m_lock);
    if (directionOf(output) != PINDIR_OUTPUT || directionOf(input) != PINDIR_INPUT)
        return VFW_E_INVALID_DIRECTION;
    ComPtr<IBaseFilter> from = filterOf(output), to = filterOf(input);
    if (!inGraph(from.get()) || !inGraph(to.get())) return VFW_E_NOT_IN_GRAPH;
    return output->Connect(input, type);
}

// Tries the direct connection first and looks for registered transforms only when the pins fail to
// agree with each other. Wrong directions, foreign filters and pins already in use are returned as
// they are, since no filter in between could cure them.
HRESULT FilterGraph::Connect(IPin* output, IPin* input) {
    if (output == nullptr || input == nullptr) return E_POINTER;
    std::lock_guard lock(m_lock);
    const HRESULT direct = ConnectDirect(output, input, nullptr);
    if (SUCCEEDED(direct) || direct == VFW_E_INVALID_DIRECTION || direct == VFW_E_NOT_IN_GRAPH ||
        direct == VFW_E_ALREADY_CONNECTED)
        return direct;
    // Starts empty and collects the classes on the path being tried, so connectThrough can see
    // both the length and the repeats.
    std::vector<CLSID> chain;
    return connectThrough(output, input, chain) ? S_OK : VFW_E_CANNOT_CONNECT;
}

// Creates a filter of the class and puts it in the graph under its own name. Null means nothing
// was added: either the class could not be created or AddFilter refused it, and AddFilter takes
// its entry out again when the join fails.
ComPtr<IBaseFilter> FilterGraph::addRegistered(const CLSID& clsid) {
    ComPtr<IBaseFilter> filter;
    if (FAILED(kel::com::CoCreateInstance(clsid, nullptr, kel::com::CLSCTX_INPROC_SERVER, IBaseFilter::kIid,
                                          filter.putVoid())))
        return nullptr;
    if (FAILED(AddFilter(filter.get(), nullptr))) return nullptr;
    return filter;
}

// Undoes additions back to a remembered list size, newest first. This relies on AddFilter
// appending at the end, so that the entries past count are exactly the later ones.
void FilterGraph::removeAddedSince(std::size_t count) {
    while (m_filters.size() > count) {
        // Holds the filter while RemoveFilter erases the entry that owned it.
        ComPtr<IBaseFilter> last = m_filters.back().filter;
        RemoveFilter(last.get());
    }
}

// Depth-first search for a chain of transforms from output to input. Each level adds one filter,
// connects output to it, then tries its free outputs against the input directly and, failing that,
// through another level. True leaves the whole chain connected in the graph; false leaves the
// filter list as it was found.
bool FilterGraph::connectThrough(IPin* output, IPin* input, std::vector<CLSID>& chain) {
    // With four classes in the chain the fifth level stops here, but the fourth filter has by then
    // had its direct try at the input.
    if (static_cast<int>(chain.size()) >= kMaxChain) return false;
    for (const auto& [major, sub] : offeredTypes(output)) {
        // Registered transforms taking the type, highest merit first, never those marked
        // not to be used, and no class twice in one chain.
        for (const CLSID& clsid : registeredFor(major, sub)) {
            if (std::find(chain.begin(), chain.end(), clsid) != chain.end()) continue;
            // Taken before the filter is added, so a dead end removes this filter together with
            // any that came after it.
            const std::size_t before = m_filters.size();
            ComPtr<IBaseFilter> filter = addRegistered(clsid);
            if (!filter) continue;
            chain.push_back(clsid);
            bool done = false;
            for (auto& in : pinsOf(filter.get())) {
                // Inputs that already have a peer are passed over, as are the filter's outputs.
                if (directionOf(in.get()) != PINDIR_INPUT || peerOf(in.get())) continue;
                if (FAILED(output->Connect(in.get(), nullptr))) continue;
                for (auto& out : pinsOf(filter.get())) {
                    if (directionOf(out.get()) != PINDIR_OUTPUT || peerOf(out.get())) continue;
                    if (SUCCEEDED(out->Connect(input, nullptr)) || connectThrough(out.get(), input, chain)) {
                        done = true;
                        break;
                    }
                }
                // Reached once an input has accepted the output pin. That pin is now in use, so
                // the filter's other inputs are not tried, whether or not the search below
                // succeeded.
                break;
            }
            // The class leaves the chain on success too, so the caller gets its vector back
            // unchanged and a sibling branch may use the class again.
            chain.pop_back();
            if (done) return true;
            // A dead end: everything added for it goes, with its connections.
            removeAddedSince(before);
        }
    }
    return false;
}

// Lets go of this pin's side only; the peer has to be disconnected by a call of its own.
HRESULT FilterGraph::Disconnect(IPin* pin) {
    if (pin == nullptr) return E_POINTER;
    return pin->Disconnect();
}

HRESULT FilterGraph::Reconnect(IPin* pin) {
    return ReconnectEx(pin, nullptr);
}

// Breaks a connection and makes it again with the given type, or with one the pins agree on when
// type is null. Either end may be passed in; the other is found through its peer.
HRESULT FilterGraph::ReconnectEx(IPin* pin, const MediaType* type) {
    if (pin == nullptr) return E_POINTER;
    std::lock_guard lock(m_lock);
    ComPtr<IPin> peer = peerOf(pin);
    if (!peer) return VFW_E_NOT_CONNECTED;
    // Sorts the two ends by direction. If pin is the output, the peer is the input, and the other
    // way round.
    IPin* output = directionOf(pin) == PINDIR_OUTPUT ? pin : peer.get();
    IPin* input = output == pin ? peer.get() : pin;
    // The current type is read while the connection still stands, because both ways back below
    // need it.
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

// Records what backOut needs to restore the graph: how many filters there are and which output
// pins are connected. Outputs alone are enough, since each connection has exactly one.
FilterGraph::Checkpoint FilterGraph::checkpoint() const {
    Checkpoint mark{m_filters.size(), {}};
    for (auto& entry : m_filters)
        for (auto& pin : pinsOf(entry.filter.get()))
            if (directionOf(pin.get()) == PINDIR_OUTPUT && peerOf(pin.get()))
                mark.connectedOutputs.push_back(pin.get());
    return mark;
}

// Returns the graph to the mark by removing what is newer. Connections that existed at the mark
// but were broken since are not made again.
void FilterGraph::backOut(const Checkpoint& mark) {
    // Filters added since go with their connections; then the new connections between
    // filters that were there.
    removeAddedSince(mark.filters);
    for (auto& entry : m_filters) {
        for (auto& pin : pinsOf(entry.filter.get())) {
            if (directionOf(pin.get()) != PINDIR_OUTPUT) continue;
            ComPtr<IPin> peer = peerOf(pin.get());
            // An output that was connected at the mark is left alone. The comparison is by pin
            // address and does not look at which peer the pin has now.
            if (!peer || std::find(mark.connectedOutputs.begin(), mark.connectedOutputs.end(), pin.get()) !=
                             mark.connectedOutputs.end())
                continue;
            peer->Disconnect();
            pin->Disconnect();
        }
    }
}

// Tries to render output through one given filter, input by input, and tells how far it got. A
// result of at least keep stays connected and is returned at once; anything less is backed out
// before the next input is tried. The best reach that was undone is still returned, so
// renderLocked can come back for it with a lower keep.
FilterGraph::Reach FilterGraph::renderThrough(IPin* output, IBaseFilter* filter, int depth, Reach keep) {
    Reach best = Reach::None;
    // Only the inputs are held across the connections: a filter may replace its output pins
    // when an input connects or disconnects, and a pin it has let go must not be held here.
    std::vector<ComPtr<IPin>> inputs;
    for (auto& pin : pinsOf(filter))
        if (directionOf(pin.get()) == PINDIR_INPUT) inputs.push_back(pin);
    for (auto& input : inputs) {
        if (peerOf(input.get())) continue;
        // Marked anew for each input, before the connection, so that backing out one try cannot
        // touch what stood before it.
        const Checkpoint mark = checkpoint();
        if (FAILED(output->Connect(input.get(), nullptr))) continue;
        // On down to filters without outputs.
        int outputs = 0, whole = 0, part = 0;
        for (auto& next : pinsOf(filter)) {
            // The outputs are listed after the input has connected, so pins the filter created on
            // connecting are included. Outputs already connected are not counted.
            if (directionOf(next.get()) != PINDIR_OUTPUT || peerOf(next.get())) continue;
            ++outputs;
            const HRESULT hr = renderLocked(next.get(), depth + 1);
            if (hr == VFW_S_PARTIAL_RENDER)
                ++part;
            else if (SUCCEEDED(hr))
                ++whole;
        }
        // A filter without free outputs gives 0 == 0 and counts as Whole, which is how the
        // recursion ends at a renderer. With two outputs, one whole and one failed, whole is 1
        // against 2 and the reach is Part; with both failed it is None.
        const Reach reach = whole == outputs ? Reach::Whole : whole + part > 0 ? Reach::Part : Reach::None;
        if (reach >= keep) return reach;
        backOut(mark);
        best = std::max(best, reach);
    }
    return best;
}

// Renders one output pin with the graph lock held by the caller. It calls renderThrough for each
// candidate, and renderThrough calls back here for that filter's outputs with depth one higher.
// S_OK means everything downstream was rendered, VFW_S_PARTIAL_RENDER that some branch was left
// open.
HRESULT FilterGraph::renderLocked(IPin* output, int depth) {
    // A pin that builds its own downstream does it.
    ComPtr<IStreamBuilder> builder;
    if (SUCCEEDED(ComPtr<IPin>(output).queryInterface(builder))) {
        HRESULT hr = builder->Render(output, static_cast<IGraphBuilder*>(this));
        // A failed build is taken back by the same builder, since it alone knows what it added.
        if (FAILED(hr)) builder->Backout(output, static_cast<IGraphBuilder*>(this));
        return hr;
    }
    // Ends the recursion when filters keep offering new outputs. Render starts at 0, so depths 0
    // to 16 are tried and the seventeenth step down fails.
    if (depth > 16) return VFW_E_CANNOT_RENDER;
    // The candidates: free inputs of filters already in the graph, in adding order, then
    // registered filters taking one of the output's types, highest merit first.
    struct Candidate {
        // Set for a filter already in the graph; when null, clsid names the class to create.
        ComPtr<IBaseFilter> present;
        CLSID clsid;
    };
    // Collected in full before anything is tried, because the attempts add to and remove from
    // m_filters and would upset a loop running over it.
    std::vector<Candidate> candidates;
    ComPtr<IBaseFilter> own = filterOf(output);
    for (auto& entry : m_filters)
        if (entry.filter != own) candidates.push_back({entry.filter, CLSID{}});
    for (const auto& [major, sub] : offeredTypes(output))
        for (const CLSID& clsid : registeredFor(major, sub)) candidates.push_back({nullptr, clsid});
    // Tries one candidate. A registered filter created for it goes again when the reach falls
    // short of keep; for a present filter renderThrough has already undone the connections.
    auto attempt = [&](const Candidate& candidate, Reach keep) {
        const std::size_t before = m_filters.size();
        ComPtr<IBaseFilter> filter = candidate.present ? candidate.present : addRegistered(candidate.clsid);
        if (!filter) return Reach::None;
        const Reach reach = renderThrough(output, filter.get(), depth, keep);
        if (reach < keep) removeAddedSince(before);
        return reach;
    };
    // The first candidate that renders whole; failing that, the first that renders in part,
    // built again and kept, as far as it goes.
    const Candidate* partial = nullptr;
    for (const Candidate& candidate : candidates) {
        const Reach reach = attempt(candidate, Reach::Whole);
        if (reach == Reach::Whole) return S_OK;
        if (reach == Reach::Part && partial == nullptr) partial = &candidate;
    }
    // The first round demanded Whole, so the partial build was taken down and has to be made a
    // second time, now with Part as good enough.
    if (partial != nullptr && attempt(*partial, Reach::Part) != Reach::None) return VFW_S_PARTIAL_RENDER;
    return VFW_E_CANNOT_RENDER;
}

HRESULT FilterGraph::Render(IPin* output) {
    if (output == nullptr) return E_POINTER;
    std::lock_guard lock(m_lock);
    if (directionOf(output) != PINDIR_OUTPUT) return VFW_E_INVALID_DIRECTION;
    if (peerOf(output)) return VFW_E_ALREADY_CONNECTED;
    return renderLocked(output, 0);
}

// Picks the source filter class from the file's contents, creates it, adds it to the graph and has
// it load the file. On success the caller receives a reference; on failure *filter stays null and
// the filter is not left in the graph.
HRESULT FilterGraph::AddSourceFilter(const char16_t* file, const char16_t* filterName, IBaseFilter** filter) {
    if (file == nullptr || filter == nullptr) return E_POINTER;
    *filter = nullptr;
    std::lock_guard lock(m_lock);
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
        // Fills the whole span or fails. pread may return fewer bytes than asked, so it goes on
        // from where it stopped; a signal means another try, and the end of the file before the
        // span is full counts as failure.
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
    // The file was needed only up to here; the source filter gets its name and opens it by its own
    // means.
    const std::size_t before = m_filters.size();
    ComPtr<IBaseFilter> source;
    if (FAILED(kel::com::CoCreateInstance(match->sourceFilter, nullptr, kel::com::CLSCTX_INPROC_SERVER,
                                          IBaseFilter::kIid, source.putVoid())))
        return VFW_E_CANNOT_LOAD_SOURCE_FILTER;
    ComPtr<IFileSourceFilter> loader;
    // Checked before the filter joins the graph, so there is nothing to undo yet.
    if (FAILED(source.queryInterface(loader))) return VFW_E_CANNOT_LOAD_SOURCE_FILTER;
    // Without a name given, the file name serves as the filter's name.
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

// Adds a source for the file and renders each of its outputs. The second parameter is not used.
HRESULT FilterGraph::RenderFile(const char16_t* file, const char16_t*) {
    if (file == nullptr) return E_POINTER;
    std::lock_guard lock(m_lock);
    const std::size_t before = m_filters.size();
    ComPtr<IBaseFilter> source;
    if (HRESULT hr = AddSourceFilter(file, nullptr, source.put()); FAILED(hr)) return hr;
    // One output that rendered, even in part, is enough to keep the graph. For two outputs of
    // which one failed, whole is 1 and outputs is 2, giving VFW_S_PARTIAL_RENDER.
    int outputs = 0, whole = 0, part = 0;
    for (auto& pin : pinsOf(source.get())) {
        if (directionOf(pin.get()) != PINDIR_OUTPUT) continue;
        ++outputs;
        const HRESULT hr = renderLocked(pin.get(), 0);
        if (hr == VFW_S_PARTIAL_RENDER)
            ++part;
        else if (SUCCEEDED(hr))
            ++whole;
    }
    // Also taken for a source with no outputs at all. The source goes again, so a failed call does
    // not leave it behind.
    if (whole + part == 0) {
        removeAddedSince(before);
        return VFW_E_CANNOT_RENDER;
    }
    return whole < outputs ? VFW_S_PARTIAL_RENDER : S_OK;
}

}  // namespace kel::graph
