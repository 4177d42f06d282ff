#pragma once
// The Kel format versions, as the shell's dialogs name them: the model's one table.

#include "kelforge/FormatVersions.h"

namespace kel::forge::shell {

using kel::forge::FormatVersion;
using kel::forge::kFormatVersions;
using kel::forge::versionDisplayName;

}  // namespace kel::forge::shell
