#pragma once
// Turns graph time into file time for Kel content whose first track loops:
// finite loops shift the file time back at each jump, an endless loop folds
// every later graph time into its section.

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace kel::model {
class KelFile;
}

namespace kel::widget {

// A jump back at graphTime; file time = graph time + offset from there on.
struct KelLoopSegment {
    std::int64_t graphTime = 0;
    std::int64_t offset = 0;
};

class KelLoopMap {
public:
    // The walk ends after this many events or once graph time has passed
    // kMaxWalkTime, whatever the loops still ask for: nested loops re-arm on every
    // outer pass and would otherwise multiply the walk without bound.
    static constexpr std::int64_t kMaxWalkEvents = 10'000'000;
    static constexpr std::int64_t kMaxWalkTime = std::int64_t{1} << 31;

    KelLoopMap();
    ~KelLoopMap();
    KelLoopMap(const KelLoopMap&) = delete;
    KelLoopMap& operator=(const KelLoopMap&) = delete;

    // Parses the bytes and builds the map; a file that does not parse is dropped
    // and every position then maps to 0.
    void load(std::span<const std::uint8_t> bytes);
    // The same for a file already parsed (by the caller's own reading of the bytes);
    // its event times are set here. Null, or a file whose times cannot be set, maps
    // every position to 0.
    void load(std::unique_ptr<kel::model::KelFile> file);
    // Walks the first track's events again.
    void build();
    // Gives up the file the map was built from (null when it holds none), its event times
    // set; the map keeps what it found, and build() has nothing to walk until the next load.
    std::unique_ptr<kel::model::KelFile> releaseFile();
    // The file time (ms) of graph time position (ms).
    std::int64_t mapPosition(std::int64_t position) const;

    // The graph time of the last event walked.
    std::int64_t getTotalTime() const { return m_totalTime; }
    // True when an endless loop of positive length was found.
    bool hasEndlessLoop() const { return m_jumpBack > m_loopStart; }
    const std::vector<KelLoopSegment>& getSegments() const { return m_segments; }

private:
    std::unique_ptr<kel::model::KelFile> m_file;
    bool m_loaded = false;  // the last load gave a file whose times are set
    std::vector<KelLoopSegment> m_segments;
    std::int64_t m_loopStart = 0;
    std::int64_t m_jumpBack = -1;
    std::int64_t m_loopOffset = 0;
    std::int64_t m_totalTime = 0;
};

}  // namespace kel::widget
