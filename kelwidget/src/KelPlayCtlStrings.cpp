/*
 * Looks up the control's message texts by id in a table built on first use, and fills in the
 * argument where a text has a place for it.
 */
#include "KelPlayCtlStrings.h"

#include "base/StringTable.h"

namespace kel::widget {

namespace {

constexpr kel::base::StringEntry kEnglish[] = {
    {kMsgCannotOpen, "Error: unable to open input file '%s'"},
    {kMsgError, "Error: %s"},
    {kTextType, "Type:"},
    {kTextTitle, "Title:"},
    {kTextAuthor, "Author:"},
    {kTextCopyright, "Copyright:"},
    {kTextSynth, "Synth:"},
    {kTextLanguage, "Language:"},
    {kTextLength, "Length:"},
    {kMsgUnknownFormat, "Error: Unable to recognize file format of '%s'."},
};

const kel::base::StringTable& strings() {
    // kEnglish has static storage, so it lives as long as the table does.
    static const kel::base::StringTable table{{kel::base::kLangEnglish, kEnglish}};
    return table;
}

}  // namespace

// A text without "%s" comes back unchanged. For kMsgError the argument "a%s" gives "Error: a%s".
std::string formatMessage(std::uint32_t id, const std::string& argument) {
    std::string text = strings().load(id);
    // The argument is data: it is put in once and never read as a format.
    if (const auto at = text.find("%s"); at != std::string::npos) text.replace(at, 2, argument);
    return text;
}

std::string loadString(std::uint32_t id) {
    return strings().load(id);
}

}  // namespace kel::widget
