#pragma once
// The bodies of a synthesizer server's exported entries: its one class, its ProgIDs and
// its type library record.

#include "SynthServerProfile.h"

namespace kel::synth::server {

HRESULT getSynthClassObject(engine::EngineVersion version, const CLSID& clsid, const IID& iid,
                            void** object) noexcept;
HRESULT registerSynthServer(engine::EngineVersion version) noexcept;
HRESULT unregisterSynthServer(engine::EngineVersion version) noexcept;

}  // namespace kel::synth::server
