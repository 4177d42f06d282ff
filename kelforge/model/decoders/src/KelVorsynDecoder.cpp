/*
 * Plays the notes and controls of a model's tracks through a synthesizer engine loaded from a
 * shared library, and gives out 16-bit stereo samples for one time window at a time. configure
 * loads the engine; decode then alternates between copying rendered samples into the chunk and
 * rendering another frame, and after each frame moves the tick clock, which sends due events to
 * the engine. Position, cursors and the last frame's buffer live on between calls, so windows that
 * follow on from each other continue without a break. A jump or another model replays everything
 * from tick 0.
 */
#include "kelforgedecoders/KelVorsynDecoder.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <stdexcept>

#include "kelforgedecoders/KelEngineLibraries.h"
#include "kelforgedecoders/KelMutex.h"
#include "kelforgedecoders/KelTiming.h"
#include "kelmodel/KelEventChannelChange.h"
#include "kelmodel/KelEventFinePitchBend.h"
#include "kelmodel/KelEventMasterTune.h"
#include "kelmodel/KelEventMasterVolume.h"
#include "kelmodel/KelEventNote.h"
#include "kelmodel/KelEventTiming.h"
#include "kelmodel/KelHeaderPoly.h"

namespace kel::forge {

using model::KelEvent;

namespace {

constexpr int kChannels = 16;
// No window reserves more than this up front; longer ones grow as they fill.
constexpr std::int64_t kMostReserved = std::int64_t{1} << 22;

bool isPlayed(int kind) {
    return kind == KelEvent::kTypeNote || kind == KelEvent::kTypeFinePitchBend ||
           kind == KelEvent::kTypeMasterVolume || kind == KelEvent::kTypeMasterTune ||
           kind == KelEvent::kTypeTiming ||
           (kind >= KelEvent::kTypeChannelChange1 && kind <= KelEvent::kTypeChannelChange1 + 6);
}

// The event's kind; 0 (played by nobody) for an event the parser kept without a kind of its own,
// such as a packet whose type byte is out of range.
int kindOf(const KelEvent& event) {
    try {
        return event.getType();
    } catch (const std::logic_error&) {
        return 0;
    }
}

// Milliseconds to a sample index, rounded half away from zero.
std::int64_t samplesAt(double ms, int rate) {
    return static_cast<std::int64_t>(std::round(ms * rate * 0.001));
}

// The engine's samples are 32 times as large as the output's: 6400 becomes 200, and the limits are
// 1 << 20 because that is 32768 * 32. Values past them are clamped.
std::int16_t toInt16(std::int32_t v) {
    if (v >= (1 << 20)) return 32767;
    if (v < -(1 << 20)) return -32768;
    return static_cast<std::int16_t>(v >> 5);
}

std::uint8_t byte(int value) {
    return static_cast<std::uint8_t>(value);
}

}  // namespace

KelVorsynDecoder::KelVorsynDecoder() : KelVorsynDecoder(openEngineLibrary) {}

KelVorsynDecoder::KelVorsynDecoder(LibraryOpener opener) : m_opener(std::move(opener)) {}

KelVorsynDecoder::~KelVorsynDecoder() {
    release();
}

KelVorsynDecoder& KelVorsynDecoder::configure(const model::KelFile& model, KelDecoderFormat& format,
                                              const KelDecoderRect&, const void*) {
    // A decoder configured again starts over with the new engine.
    release();
    m_previousEnd = -1.0;
    m_buffer.clear();
    m_buffer.shrink_to_fit();
    m_model = nullptr;

    bool hasNote = false;
    for (const model::KelTrack& track : model.tracks) {
        hasNote = std::any_of(track.begin(), track.end(),
                              [](const auto& e) { return e && kindOf(*e) == KelEvent::kTypeNote; });
        if (hasNote) break;
    }
    // Without a note there is nothing to sound: the format says no audio, no library is loaded,
    // and decode returns at once because m_engine stays null.
    if (!hasNote) {
        format.samplingRate = 0;
        format.channels = 0;
        return *this;
    }

    // The name comes from the workspace file: only the engines of the list are ever loaded.
    const std::string& name = format.texts[2];
    std::unique_ptr<base::DynamicLibrary> library;
    if (isKnownEngineLibrary(name) && m_opener) library = m_opener(name);
    if (!library) throw std::runtime_error(kCannotLoadLibrary);
    const auto getSynth = library->entry<synth::entry::SynthEngineObject*()>(kGetSynthEntryName);
    const auto freeSynth = library->entry<void(synth::entry::SynthEngineObject*)>(kFreeSynthEntryName);
    if (!getSynth || !freeSynth) throw std::runtime_error(kCannotGetEntry);  // unloads the library
    synth::entry::SynthEngineObject* engine = getSynth();
    if (!engine) throw std::bad_alloc();
    m_library = std::move(library);
    m_freeSynth = freeSynth;
    m_engine = engine;

    format.samplingRate = m_engine->getSamplingRate();
    format.channels = 2;
    for (const auto& subchunk : model.subchunks) {
        const auto* poly = dynamic_cast<const model::KelHeaderPoly*>(subchunk.get());
        if (poly && poly->getMode() != model::KelHeaderPoly::kNotSet)
            m_engine->setPolyphonyMode(byte(poly->getMode()));
    }
    return *this;
}

// The engine must be freed before the library goes, because m_freeSynth is code inside it. The
// cursors go too, as they point into the model's tracks. A second call finds nothing left to free.
void KelVorsynDecoder::release() {
    if (m_engine) {
        m_freeSynth(m_engine);
        m_engine = nullptr;
    }
    m_freeSynth = nullptr;
    m_library.reset();
    m_model = nullptr;
    m_cursors.clear();
}

int KelVorsynDecoder::reset() {
    m_activeNotes = 0;
    m_sounding.clear();
    m_noteOffs.clear();
    return m_engine ? m_engine->reset() : 0;
}

// Goes back to tick 0 and sample 0. decode then renders up to the wanted window and drops those
// samples, so that programs, volumes and sounding notes are in place when it begins.
void KelVorsynDecoder::reposition(const model::KelFile& model) {
    if (!m_engine) return;
    reset();
    m_buffer.clear();
    m_accumulator = 0.0;
    m_rendered = 0;
    m_tick = 0;
    // Equal to m_tick, so that the first processTick enters dispatchNext, which then looks up the
    // real tick.
    m_nextTick = 0;
    m_finished = false;

    m_model = &model;
    m_cursors.assign(model.tracks.size(), TrackCursor{});
    for (std::size_t t = 0; t < model.tracks.size(); ++t) {
        m_cursors[t].track = &model.tracks[t];
        advance(m_cursors[t]);
    }
    m_current = kNotLookedUp;

    m_channelMap.resize(model.tracks.size());
    // Each track starts with four channels of its own: channel 2 of track 1 is 4 * 1 + 2 = 6.
    for (std::size_t t = 0; t < model.tracks.size(); ++t)
        for (int c = 0; c < 4; ++c)
            m_channelMap[t][static_cast<std::size_t>(c)] = static_cast<int>(4 * t) + c;

    {
        KelMutexLock lock(kelEngineLock());
        for (int channel = 0; channel < kChannels; ++channel) m_engine->doChangeBank(byte(channel), 0);
    }
    // A tick lasts 10 ms until the first timing event.
    m_nominalSamplesPerTick = m_rateMs * 10.0;
    m_samplesPerTick = m_nominalSamplesPerTick;
}

// Moves to the track's next played event. cursor.next ends up one past it, which is why
// dispatchNext reads next - 1; cursor.tick is that event's absolute tick.
void KelVorsynDecoder::advance(TrackCursor& cursor) {
    const model::KelTrack& track = *cursor.track;
    while (cursor.next < track.size()) {
        const KelEvent* event = track[cursor.next++].get();
        if (!event) continue;
        // Time is added for events that are not played too, so those after them keep their place;
        // a negative delta counts as 0.
        cursor.tick += static_cast<std::uint64_t>(std::max(0, event->getDeltaTime()));
        if (isPlayed(kindOf(*event))) return;
    }
    cursor.exhausted = true;
}

void KelVorsynDecoder::chooseNext() {
    int chosen = kNotLookedUp;
    for (std::size_t t = 0; t < m_cursors.size(); ++t) {
        const TrackCursor& c = m_cursors[t];
        if (c.exhausted) continue;
        if (chosen == kNotLookedUp || c.tick < m_cursors[static_cast<std::size_t>(chosen)].tick)
            chosen = static_cast<int>(t);
    }
    if (chosen == kNotLookedUp) {
        m_finished = true;
        return;
    }
    m_current = chosen;
    m_nextTick = m_cursors[static_cast<std::size_t>(chosen)].tick;
}

void KelVorsynDecoder::decode(const KelDecodeRequest& request) {
    if (request.tempoPercent <= 0) throw std::invalid_argument(kBadTempoPercent);
    if (!m_engine || request.model.tracks.empty()) return;

    auto chunk = std::make_shared<KelPcmChunk>();
    chunk->time = request.windowStartMs;
    const int rate = m_engine->getSamplingRate();
    const int frame = m_engine->getSamplesPerFrame();
    const double start = request.windowStartMs;
    const double end = request.windowEndMs;
    // An empty, reversed or unbounded window, or an engine without a clock, renders nothing and
    // leaves the position where it was.
    if (!(end > start) || !std::isfinite(start) || !std::isfinite(end) || rate <= 0 || frame <= 0 ||
        !std::isfinite(request.tempoChangeMs)) {
        request.output.chunks.push_back(std::move(chunk));
        return;
    }

    // Set before reposition, which works out the first tick length from it.
    m_rateMs = rate * 0.001;
    if (start != m_previousEnd || m_model != &request.model) reposition(request.model);
    m_previousEnd = end;

    m_tempoPercent = request.tempoPercent;
    m_tempoChange = samplesAt(request.tempoChangeMs, rate);
    const bool tempoChangeGiven = request.tempoChangeMs != 0.0;
    const std::int64_t s = samplesAt(start, rate);
    const std::int64_t e = samplesAt(end, rate);
    chunk->samples.reserve(static_cast<std::size_t>(std::clamp<std::int64_t>(2 * (e - s), 0, kMostReserved)));

    // copyOut comes first, because the last window may have ended inside the buffered frame.
    while (copyOut(*chunk, s, e)) {
        const auto rendered = static_cast<std::int64_t>(m_rendered);
        std::int64_t step = frame;
        // The frame that reaches the tempo change stops there: the rest of the window goes at the
        // new tempo. That short step is left silent.
        if (tempoChangeGiven && m_tempoChange > rendered && m_tempoChange <= rendered + frame)
            step = m_tempoChange - rendered;
        m_buffer.assign(static_cast<std::size_t>(2 * step), 0);
        if (step == frame) m_engine->synthesize(m_buffer.data(), static_cast<unsigned>(step));
        // Counted before the clock moves, because advanceClock and timing compare m_rendered with
        // the tempo change.
        m_rendered += static_cast<std::uint64_t>(step);
        advanceClock(step);
    }
    request.output.chunks.push_back(std::move(chunk));
}

// Copies the part of the buffer that lies in the window and tells whether more must be rendered.
// The buffer holds the samples just before m_rendered: with 512 rendered and 256 buffered, the
// window 300 to 400 takes samples 300 to 399, and the next window finds 400 to 511 still there.
bool KelVorsynDecoder::copyOut(KelPcmChunk& chunk, std::int64_t start, std::int64_t end) {
    const auto rendered = static_cast<std::int64_t>(m_rendered);
    if (start >= rendered) return true;
    const std::int64_t first = rendered - static_cast<std::int64_t>(m_buffer.size() / 2);
    for (std::int64_t i = std::max(first, start); i < std::min(rendered, end); ++i) {
        const auto at = static_cast<std::size_t>(2 * (i - first));
        chunk.samples.push_back(toInt16(m_buffer[at]));
        chunk.samples.push_back(toInt16(m_buffer[at + 1]));
    }
    return rendered < end;
}

// m_accumulator holds the samples left until the next tick, and f those left of this frame. With
// 320 samples a tick and frames of 256, the first frame runs tick 0 and leaves 64; the second uses
// those 64, runs tick 1 and leaves 320 - 192 = 128. Events run after the frame is rendered, so
// they are heard from the following one.
void KelVorsynDecoder::advanceClock(std::int64_t frameSamples) {
    m_samplesPerTick = m_nominalSamplesPerTick;
    if (static_cast<std::int64_t>(m_rendered) >= m_tempoChange) m_samplesPerTick /= m_tempoPercent * 0.01;
    double f = static_cast<double>(frameSamples);
    while (true) {
        if (m_accumulator > f) {
            m_accumulator -= f;
            return;
        }
        // Only whole samples are taken; the fraction stays in m_accumulator, so rounding does not
        // build up over many ticks.
        const double whole = std::floor(m_accumulator);
        f -= whole;
        m_accumulator -= whole;
        processTick();
        // Read after processTick, since a timing event on this tick may have changed it.
        m_accumulator += m_samplesPerTick;
        if (f == 0.0) return;
    }
}

// Notes end before new events start, so a key struck on the tick its earlier note ends gets a
// fresh note on instead of being prolonged.
void KelVorsynDecoder::processTick() {
    while (!m_noteOffs.empty() && std::get<0>(*m_noteOffs.begin()) <= m_tick) noteOff();
    while (!m_finished && m_nextTick == m_tick) dispatchNext();
    ++m_tick;
}

void KelVorsynDecoder::dispatchNext() {
    // The lock covers the engine calls in dispatch and noteOn, which take none themselves. noteOff
    // locks on its own and must not be called under it, as a std::mutex cannot be taken twice by
    // one thread.
    KelMutexLock lock(kelEngineLock());
    if (m_current == kNotLookedUp) {
        chooseNext();
        // An event of a later tick waits for it.
        if (m_finished || m_nextTick != m_tick) return;
    }
    const auto t = static_cast<std::size_t>(m_current);
    TrackCursor& cursor = m_cursors[t];
    dispatch(t, *(*cursor.track)[cursor.next - 1]);
    advance(cursor);
    chooseNext();
}

void KelVorsynDecoder::dispatch(std::size_t t, const KelEvent& event) {
    const int kind = kindOf(event);
    switch (kind) {
        case KelEvent::kTypeNote: {
            const auto& note = static_cast<const model::KelEventNote&>(event);
            if (note.getVelocity() != 0)
                noteOn(t, note.getChannel(), note.getKey(), note.getOctaveShift(), note.getGate(),
                       note.getVelocity());
            return;
        }
        case KelEvent::kTypeFinePitchBend: {
            const auto& bend = static_cast<const model::KelEventFinePitchBend&>(event);
            // Split into an upper part and a lower one of six bits, the latter doubled: 4133 gives
            // 64 and 74.
            const int v = bend.getBend();
            m_engine->doPitchBend2(byte(m_channelMap[t][static_cast<std::size_t>(bend.getChannel() & 3)]),
                                   byte(v >> 6), byte((v & 63) * 2));
            return;
        }
        case KelEvent::kTypeMasterVolume:
            m_engine->doMasterVolume(
                byte(static_cast<const model::KelEventMasterVolume&>(event).getVolume()));
            return;
        case KelEvent::kTypeMasterTune:
            m_engine->doMasterCoarseTune(
                byte(static_cast<const model::KelEventMasterTune&>(event).getTune()));
            return;
        case KelEvent::kTypeTiming: {
            const auto& timingEvent = static_cast<const model::KelEventTiming&>(event);
            if (timingEvent.getTimebase() > 0 && timingEvent.getTempo() > 0)
                timing(static_cast<unsigned>(timingEvent.getTimebase()),
                       static_cast<unsigned>(timingEvent.getTempo()));
            return;
        }
        default:
            break;
    }
    if (kind < KelEvent::kTypeChannelChange1 || kind > KelEvent::kTypeChannelChange1 + 6) return;
    const auto& change = static_cast<const model::KelEventChannelChange&>(event);
    const auto kelChannel = static_cast<std::size_t>(change.getChannel() & 3);
    const std::uint8_t channel = byte(m_channelMap[t][kelChannel]);
    const int value = change.getValue();
    TrackCursor& cursor = m_cursors[t];
    switch (kind - KelEvent::kTypeChannelChange1 + 1) {
        case 1:
            // An odd bank adds 64 to the program: with bank 3, value 5 becomes 69. The bank is
            // remembered per track, not per channel.
            m_engine->doProgramChange(channel, byte(cursor.bank % 2 != 0 ? value + 64 : value));
            break;
        case 2:
            cursor.bank = value;
            m_engine->doChangeBank(channel, byte(value));
            break;
        case 3:
            m_engine->doChangeVolume(channel, byte(value));
            break;
        case 4:
            m_engine->doChangePanpot(channel, byte(value));
            break;
        case 5:
            m_engine->doPitchBend(channel, byte(value));
            break;
        case model::KelEventChannelChange::kChannelAssign:
            // Sends later events of this track's channel to another engine channel. Notes already
            // sounding keep the channel stored with them and still end there.
            m_channelMap[t][kelChannel] = value & 15;
            break;
        case 7:
            m_engine->doPitchBendRange(channel, byte(value));
            break;
        default:
            break;
    }
}

void KelVorsynDecoder::noteOn(std::size_t t, int kelChannel, int key, int octaveShift, int gate,
                              int velocity) {
    // Key 12 with an octave shift of 1 gives 12 + 12 + 45 = 69.
    const int midiKey = key + 12 * octaveShift + 45;
    const int channel = m_channelMap[t][static_cast<std::size_t>(kelChannel & 3)];
    // A gate below 1 counts as 1, so a note's end lies after the tick that starts it.
    const std::uint64_t off = m_tick + static_cast<std::uint64_t>(std::max(gate, 1));
    const auto sounding = m_sounding.find({channel, midiKey});
    if (sounding != m_sounding.end()) {
        // Struck again while it sounds: it goes on, and ends at the later note's off tick.
        m_noteOffs.erase({sounding->second, channel, midiKey});
        m_noteOffs.insert({off, channel, midiKey});
        // m_sounding must hold the same tick as the entry in m_noteOffs, because the erase above
        // finds the entry by it.
        sounding->second = off;
        return;
    }
    m_noteOffs.insert({off, channel, midiKey});
    m_sounding[{channel, midiKey}] = off;
    ++m_activeNotes;
    m_engine->doNoteOn(byte(channel), byte(midiKey), byte(velocity));
}

void KelVorsynDecoder::noteOff() {
    const auto [tick, channel, key] = *m_noteOffs.begin();
    m_noteOffs.erase(m_noteOffs.begin());
    m_sounding.erase({channel, key});
    --m_activeNotes;
    KelMutexLock lock(kelEngineLock());
    m_engine->doNoteOff(byte(channel), byte(key));
}

void KelVorsynDecoder::timing(unsigned timebase, unsigned tempo) {
    const double tickMs = msPerTick(timebase, tempo);
    m_nominalSamplesPerTick = m_rateMs * tickMs;
    if (static_cast<std::int64_t>(m_rendered) < m_tempoChange) return;  // from the next frame
    const double scaled = tickMs / (m_tempoPercent * 0.01);
    if (scaled == tickMs) return;
    unsigned fittedTimebase = timebase;
    unsigned fittedTempo = 0;
    // The event's own timebase is the preferred one: 48 and 125 at 200 percent need 5 ms, which 48
    // and 250 give exactly.
    fitTimebaseAndTempo(fittedTimebase, fittedTempo, scaled);
    // A length no Kel pair reaches is kept as it is: a tempo of 0 would stop the clock.
    m_samplesPerTick = fittedTempo ? m_rateMs * msPerTick(fittedTimebase, fittedTempo) : m_rateMs * scaled;
}

}  // namespace kel::forge
