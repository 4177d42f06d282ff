#pragma once

#include <cstdint>
#include <string>

namespace kel::model {

// The text of a Kel model message id (10000-10202) in the user-interface
// language, falling back to English; an empty text for an unknown id.
std::string kelMessage(std::uint32_t id);

}  // namespace kel::model
