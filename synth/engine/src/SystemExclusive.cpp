// Universal real-time device control messages: master volume, balance, fine and coarse tune.

#include <array>

#include "EngineHandlers.h"

namespace kel::synth::engine {

namespace {

constexpr std::uint8_t kSysExStart = 0xF0;
constexpr std::uint8_t kSysExEnd = 0xF7;
constexpr std::uint8_t kUniversalRealTime = 0x7F;
constexpr std::uint8_t kAllDevices = 0x7F;
constexpr std::uint8_t kDeviceControl = 0x04;

enum DeviceControl : std::uint8_t {
    kMasterVolume = 1,
    kMasterBalance = 2,
    kMasterFineTune = 3,
    kMasterCoarseTune = 4,
};

// The channel gains are recomputed before the voices are refreshed, so that no voice picks up a
// gain from before the change.
void refreshAllGains(SynthInstance& instance) {
    recomputeAllChannelGains(instance);
    forEachVoice(instance, [&](auto& pool, auto& node) { refreshGains(instance, pool, node); });
}

void refreshAllPitches(SynthInstance& instance) {
    forEachVoice(instance, [&](auto& pool, auto& node) { refreshPitch(instance, pool, node); });
}

// Wraps the value in a complete message, so that the handlers below share the parser's conversion
// and refresh. The low data byte is always 0, which suits volume, balance and coarse tune because
// they read the high byte alone. A packed value of 100 sent as kMasterVolume sets masterVolume to
// 100.
int sendDeviceControl(SynthInstance& instance, std::uint8_t subId, std::uint32_t packed) {
    const std::array<std::uint8_t, 8> message = {kSysExStart,
                                                 kUniversalRealTime,
                                                 kAllDevices,
                                                 kDeviceControl,
                                                 subId,
                                                 0x00,
                                                 static_cast<std::uint8_t>(packed & 0x7F),
                                                 kSysExEnd};
    return handleSystemExclusive(instance, 0, message);
}

}  // namespace

// Answers 0 for a malformed or short message or another device's id, and 1 for a message that was
// applied or is well formed but of a kind not handled here.
int handleSystemExclusive(SynthInstance& instance, std::uint32_t, Message message) {
    const std::size_t n = message.size();
    // The length is tested first, so front, back and bytes 1 to 4 exist when they are read.
    if (n <= 5 || message.front() != kSysExStart || message.back() != kSysExEnd) return 0;
    if (message[1] != kUniversalRealTime) return 1;
    if (message[2] != kAllDevices && message[2] != 0) return 0;
    if (message[3] != kDeviceControl) return 1;
    // With 7 bytes, message[6] would be the end byte and not data.
    if (n < 8) return 0;
    // Data bytes are 7-bit; a stray high bit must not index past the curves.
    const int lsb = message[5] & 0x7F;
    const int msb = message[6] & 0x7F;
    switch (message[4]) {
        case kMasterVolume:
            instance.masterVolume = static_cast<std::uint8_t>(msb);
            refreshAllGains(instance);
            break;
        case kMasterBalance:
            // 64 is the centre, so 0 to 127 becomes -64 to 63.
            instance.masterBalance = static_cast<std::int8_t>(msb - 64);
            refreshAllGains(instance);
            break;
        case kMasterFineTune:
            // The shift binds before the OR, giving a 14-bit value centred on 8192: high byte 64
            // with low byte 0 gives 0, and the range is -8192 to 8191.
            instance.masterFineTune = static_cast<std::int16_t>((lsb | msb << 7) - 8192);
            refreshAllPitches(instance);
            break;
        case kMasterCoarseTune:
            // 64 means no transposition; 76 gives 12.
            instance.masterCoarseTune = static_cast<std::int8_t>(msb - 64);
            refreshAllPitches(instance);
            break;
        default:
            break;
    }
    return 1;
}

int handleMasterVolume(SynthInstance& instance, std::uint32_t packed, Message) {
    return sendDeviceControl(instance, kMasterVolume, packed);
}

int handleMasterBalance(SynthInstance& instance, std::uint32_t packed, Message) {
    return sendDeviceControl(instance, kMasterBalance, packed);
}

int handleMasterCoarseTune(SynthInstance& instance, std::uint32_t packed, Message) {
    return sendDeviceControl(instance, kMasterCoarseTune, packed);
}

}  // namespace kel::synth::engine
