#pragma once
// The printed form of a layout: its file properties, then every pool entry with its place
// on the timeline and a line about its data.

#include <cstdint>
#include <map>
#include <ostream>
#include <string>

#include "kelforge/KelLayout.h"

namespace kel::forge::cli {

void printLayout(std::ostream& out, const KelLayout& layout);
// A short name of a Kel event kind ("note", "filler", ...); "unknown" outside 1-38.
std::string eventKindName(int kind);
// One line for each event kind that no maker took, with its name and count.
void printUnhandledKinds(std::ostream& out, const std::map<int, std::uint32_t>& kinds);

}  // namespace kel::forge::cli
