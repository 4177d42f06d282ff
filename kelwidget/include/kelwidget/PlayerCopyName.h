#pragma once
// The name of the copy of played content that the media graph reads: "plyr-<pid>-XXXXXX" in
// the per-user temporary folder, so that a copy left behind by a process that is gone can
// be told from the copies of players still running.

#include <sys/types.h>

#include <charconv>
#include <optional>
#include <string>
#include <string_view>

namespace kel::widget {

inline constexpr std::string_view kPlayerCopyStem = "plyr-";

// The prefix of the copies of process pid.
inline std::string playerCopyPrefix(pid_t pid) {
    return std::string(kPlayerCopyStem) + std::to_string(pid) + "-";
}

// The process that made the copy named name; none for any other name.
inline std::optional<pid_t> playerCopyOwner(std::string_view name) {
    if (!name.starts_with(kPlayerCopyStem)) return std::nullopt;
    name.remove_prefix(kPlayerCopyStem.size());
    pid_t pid = 0;
    const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), pid);
    if (error != std::errc{} || end == name.data() || pid <= 0 || end == name.data() + name.size() ||
        *end != '-')
        return std::nullopt;
    return pid;
}

}  // namespace kel::widget
