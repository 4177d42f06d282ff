#include "CheckLog.h"

namespace kel::check {

CheckLog::CheckLog(std::ostream& out, std::ostream& err, Verbosity verbosity)
    : m_out(out), m_err(err), m_verbosity(verbosity) {}

void CheckLog::notice(std::string_view line) {
    if (!quiet()) stdoutLine(line);
}

void CheckLog::stdoutLine(std::string_view line) {
    m_out << line << std::endl;
}

void CheckLog::stderrLine(std::string_view line) {
    // Keeps the two streams in order on a shared terminal.
    m_out.flush();
    m_err << line << std::endl;
}

}  // namespace kel::check
