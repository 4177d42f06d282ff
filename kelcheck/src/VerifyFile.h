#pragma once
// Verifies, repairs and converts one Kel file, writing it back when its bytes
// changed. Failures raise an exception whose text the caller reports.

#include <string>

#include "CheckLog.h"

namespace kel::check {

enum class WriteMode { WriteBack, ReadOnly };
enum class LevelTarget { None, Kel11, Kel2x };

struct VerifySettings {
    WriteMode writeMode = WriteMode::WriteBack;
    LevelTarget levelTarget = LevelTarget::None;
};

enum class VerifyOutcome { Done, ConversionRefused };

VerifyOutcome VerifyFile(const std::string& path, const VerifySettings& settings, CheckLog& log);

}  // namespace kel::check
