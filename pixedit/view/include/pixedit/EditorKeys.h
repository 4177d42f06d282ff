#pragma once
// The editor's fixed keys: the 45 entries every canvas view answers (cancel and commit, the menu
// shortcuts, the image commands on X, Y and Z, navigation and the numeric pad), and the undo and
// redo pair. Flags as in AccelEntry: kAccelVirtKey with Shift and Ctrl bits.

#include <array>
#include <cstdint>

#include "pixeditmodel/ToolHotKeys.h"

namespace kel::pixedit {

inline constexpr std::uint8_t kAccelShift = 0x04;
inline constexpr std::uint8_t kAccelControl = 0x08;

inline constexpr std::uint16_t kCmdCancel = 40110;
inline constexpr std::uint16_t kCmdCommit = 40120;
inline constexpr std::uint16_t kCmdUndo = 33210;
inline constexpr std::uint16_t kCmdRedo = 33220;

namespace keys {
inline constexpr std::uint8_t V = kAccelVirtKey;
inline constexpr std::uint8_t VS = kAccelVirtKey | kAccelShift;
inline constexpr std::uint8_t VC = kAccelVirtKey | kAccelControl;
}  // namespace keys

inline constexpr std::array<AccelEntry, 45> kEditorKeys{{
    {keys::V, 0x1B, 40110},  {keys::V, 0x0D, 40120},  {keys::V, 0x20, 40120},  {keys::V, 0x09, 40140},
    {keys::VC, 0x09, 40148}, {keys::VC, 'N', 33110},  {keys::VC, 'O', 33120},  {keys::VC, 'S', 33140},
    {keys::VC, 'X', 33230},  {keys::VC, 'C', 33240},  {keys::VC, 'V', 33250},  {keys::VC, 'A', 33280},
    {keys::VC, 'G', 33330},  {keys::VC, 'R', 33340},  {keys::V, 'X', 33420},   {keys::V, 'Y', 33430},
    {keys::V, 'Z', 33442},   {keys::V, 0x2D, 41000},  {keys::V, 0x2E, 41100},  {keys::V, 0x24, 41200},
    {keys::V, 0x23, 41300},  {keys::V, 0x21, 41400},  {keys::V, 0x22, 41500},  {keys::V, 0x25, 41600},
    {keys::V, 0x26, 41700},  {keys::V, 0x27, 41800},  {keys::V, 0x28, 41900},  {keys::V, 0x61, 42100},
    {keys::V, 0x62, 42200},  {keys::V, 0x64, 42400},  {keys::V, 0x68, 42800},  {keys::V, 0x66, 42600},
    {keys::VS, 0x62, 42204}, {keys::VS, 0x64, 42404}, {keys::VS, 0x68, 42804}, {keys::V, '1', 42100},
    {keys::V, '2', 42200},   {keys::V, '4', 42400},   {keys::V, '8', 42800},   {keys::V, '6', 42600},
    {keys::VS, '2', 42204},  {keys::VS, '4', 42404},  {keys::VS, '8', 42804},  {keys::V, 0x6B, 43100},
    {keys::V, 0x6D, 43300},
}};

inline constexpr std::array<AccelEntry, 2> kUndoRedoKeys{{
    {keys::VC, 'Z', kCmdUndo},
    {keys::VC, 'Y', kCmdRedo},
}};

}  // namespace kel::pixedit
