// Writes the seeds of fuzz_layout_words: layout descriptions with every option and item.
// Usage: seeds_layout_words <folder>

#include <string>
#include <vector>

#include "testsupport/SeedFiles.h"

using namespace kel::testsupport;

// Returns 2 without a usable folder, 1 as soon as a seed cannot be written and 0 when all are
// there.
int main(int argc, char** argv) {
    const auto folder = seedFolder(argc, argv);
    if (!folder) return 2;
    // The third text reaches the parser with an escaped quote and an escaped backslash inside
    // quotes, and ends in a quote that is never closed; the fourth names another file.
    const std::vector<std::string> descriptions = {
        "# two songs, the second after a pause, with a caption and the LED in time\n"
        "--version 0530\n--title \"Evening tunes\"\n--copyright entered \"(c) 2004 us\"\n"
        "midi intro.mid\nmidi \"main theme.mid\" at 61230\ntext \"Evening tunes\" at 0 length 3000\n"
        "led \"Bright Blue\" at 61230 length 2000\nloop 2 at 61230 length 20000\n",
        "--date 1 2 2004\n--units Percent\n--workspace out.kfp\n--wave-format adpcm\n--rate 16000\n"
        "wave a.wav channel 2 at 100\nwipe 3 at 5\nvibrate 8 length 400\nloop infinite\nled 15\n",
        "--copyright 3 \"x \\\" y \\\\ z\"\n--version 0200\ntext \"unclosed\n",
        "--from other.txt\n",
        "--rate 8000\n--wave-format speech\nwave \"b c.dwa\"\n--units Pixel\n--date \"\" \"\" \"\"\n",
    };
    // Names follow the position, layout0.txt to layout4.txt, so a new description belongs at the
    // end if existing seeds are to keep their names.
    for (std::size_t i = 0; i < descriptions.size(); ++i) {
        const std::string& text = descriptions[i];
        if (!writeSeed(*folder, "layout" + std::to_string(i) + ".txt",
                       {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}))
            return 1;
    }
    return 0;
}
