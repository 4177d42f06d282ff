/*
 * Writes a file through a replacement that takes the target's place on commit. The replacement is
 * opened on first need by append, create or commit, and commit comes last. Each step runs inside
 * guarded, which reports system errors to the callback and then passes them on.
 */
#include "kelmodel/KelReplacementSink.h"

#include <unistd.h>

#include <cerrno>
#include <utility>

namespace kel::model {

KelReplacementSink::KelReplacementSink(std::filesystem::path target, kel::base::FileReplaceOptions options,
                                       Failed failed)
    : m_target(std::move(target)), m_options(std::move(options)), m_failed(std::move(failed)) {}

KelReplacementSink::~KelReplacementSink() = default;

void KelReplacementSink::append(KelByteSpan bytes) {
    guarded([&] {
        open();
        m_file.writeAll(bytes);
        // Counted only after the write succeeded.
        m_size += bytes.size();
    });
}

void KelReplacementSink::overwrite(std::uint64_t at, KelByteSpan bytes) {
    // Opens nothing itself, so append or create must have run before; m_size stays as it is.
    guarded([&] { m_file.writeAllAt(bytes, at); });
}

void KelReplacementSink::create() {
    guarded([&] { open(); });
}

void KelReplacementSink::commit() {
    guarded([&] {
        // Lets a commit with nothing appended still produce a file.
        open();
        // Lets go of the sink's own descriptor before the replacement is committed.
        m_file = kel::base::FileDescriptor();
        m_replacement->commit();
    });
}

void KelReplacementSink::open() {
    if (m_replacement) return;
    m_replacement = std::make_unique<kel::base::StreamingReplacement>(m_target, m_options);
    // A duplicate, so the sink can drop its descriptor while the replacement keeps its own.
    m_file = kel::base::FileDescriptor(::dup(m_replacement->descriptor()));
    if (!m_file.valid()) throw std::system_error(errno, std::generic_category(), "dup");
}

template <typename Step>
void KelReplacementSink::guarded(Step&& step) {
    try {
        step();
    } catch (const std::system_error& error) {
        if (m_failed) m_failed(error);
        throw;
    }
}

}  // namespace kel::model
