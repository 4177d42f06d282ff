/*
 * Maps commands to keys up to the first zero command, filling backwards so a repeated command
 * keeps its first key.
 */
#include "pixeditmodel/ToolHotKeys.h"

namespace kel::pixedit {

HotKeyMap BuildHotKeyMap(const ToolHotKeyTable& table) {
    std::size_t count = 0;
    while (count < table.size() && table[count].cmd != 0) ++count;
    HotKeyMap map;
    for (std::size_t i = count; i-- > 0;) map[table[i].cmd] = table[i].key;
    return map;
}

}  // namespace kel::pixedit
