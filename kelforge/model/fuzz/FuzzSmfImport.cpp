// Arbitrary bytes as a standard MIDI file, at every major version: a conversion
// either fails with a message id or stays within its event bound; a song's stream, where it takes
// the file, walks each track to as many events as it counted, and raises nothing.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "kelforge/KelSmfImporter.h"
#include "kelforge/ModelError.h"
#include "kelmodel/KelError.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const kel::forge::SmfBytes bytes(data, size);
    const std::size_t bound =
        kel::forge::KelSmfImporter::kEventsPerFileByte * size + kel::forge::KelSmfImporter::kEventAllowance;
    for (const int major : {3, 4, 5}) {
        kel::forge::KelSmfImporter importer;
        kel::model::KelTrackList tracks;
        std::int32_t beats = -1;
        std::string warnings;
        try {
            importer.convert(bytes, beats, tracks, major, 0, warnings);
        } catch (const kel::forge::KelModelError&) {
            continue;
        } catch (const kel::model::KelRuntimeError&) {
            continue;
        }
        std::size_t events = 0;
        for (const auto& track : tracks) events += track.size();
        if (tracks.size() != 4 || events > bound) std::abort();
    }
    const kel::forge::KelSmfStream stream(bytes, 3);
    if (stream.streamable()) {
        for (std::size_t track = 0; track < stream.trackCount(); ++track) {
            std::size_t events = 0;
            stream.forEachEvent(track, [&events](kel::model::KelEvent&) { ++events; });
            if (events != stream.eventCount(track)) std::abort();
        }
    }
    return 0;
}
