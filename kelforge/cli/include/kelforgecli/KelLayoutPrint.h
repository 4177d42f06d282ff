#pragma once
// The printed form of a layout: its file properties, then every pool entry with its place
// on the timeline and a line about its data.

#include <cstdint>
#include <map>
#include <ostream>

#include "kelforge/KelLayout.h"

namespace kel::forge::cli {

void printLayout(std::ostream& out, const KelLayout& layout);
// One line for each event kind that no maker took, with its count.
void printUnhandledKinds(std::ostream& out, const std::map<int, std::uint32_t>& kinds);

}  // namespace kel::forge::cli
