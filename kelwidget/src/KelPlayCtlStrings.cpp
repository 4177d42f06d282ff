#include "KelPlayCtlStrings.h"

#include "base/StringTable.h"

namespace kel::widget {

namespace {

constexpr kel::base::StringEntry kEnglish[] = {
    {kMsgCannotOpen, "Error: unable to open input file '%s'"},
    {kMsgError, "Error: %s"},
    {kMsgUnknownFormat, "Error: Unable to recognize file format of '%s'."},
};

}  // namespace

std::string formatMessage(std::uint32_t id, const std::string& argument) {
    static const kel::base::StringTable strings{{kel::base::kLangEnglish, kEnglish}};
    std::string text = strings.load(id);
    // The argument is data: it is put in once and never read as a format.
    if (const auto at = text.find("%s"); at != std::string::npos) text.replace(at, 2, argument);
    return text;
}

}  // namespace kel::widget
