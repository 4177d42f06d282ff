#pragma once
// A deterministic signal that drives the step index over its whole range: a rising sweep, full-scale
// noise, a full-scale square wave that pins the predictor at both limits, near silence, and a quiet
// tone.

#include <cstdint>
#include <vector>

std::vector<std::int16_t> makeTestSignal(std::size_t length);
