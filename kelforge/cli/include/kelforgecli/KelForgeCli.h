#pragma once
// kelforge-cli: builds Kel files (and workspaces) from resources without the
// authoring application.

#include <ostream>

namespace kel::forge::cli {

// The program: out receives the placed entries and the model's messages, err the
// errors and the usage. 0 on success, 1 on a failure (nothing written), 2 for a
// command line that names no command.
int runKelForgeCli(int argc, char** argv, std::ostream& out, std::ostream& err);

// For tests: whole makes every build of a song go through the layout, as the builds a song's
// stream cannot make do; and whether the last build wrote its song from its stream.
void makeSongsWholeForTesting(bool whole);
bool lastSongStreamedForTesting();

}  // namespace kel::forge::cli
