#pragma once
// Where the verifier's lines go: notices to standard output unless quiet,
// some warnings to standard output in every mode, errors and the rest of the
// warnings to standard error. Each call writes one whole line.

#include <ostream>
#include <string_view>

namespace kel::check {

enum class Verbosity { Normal, Quiet };

class CheckLog {
public:
    CheckLog(std::ostream& out, std::ostream& err, Verbosity verbosity);

    bool quiet() const { return m_verbosity == Verbosity::Quiet; }
    // Standard output, silenced in quiet mode.
    void notice(std::string_view line);
    // Standard output in every mode.
    void stdoutLine(std::string_view line);
    // Standard error in every mode.
    void stderrLine(std::string_view line);

private:
    std::ostream& m_out;
    std::ostream& m_err;
    Verbosity m_verbosity;
};

}  // namespace kel::check
