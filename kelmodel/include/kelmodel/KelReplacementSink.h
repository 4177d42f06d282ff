#pragma once
// A Kel file written straight into the file that replaces its target, as the layout hands its
// bytes over, so that a large song's file is not held whole. The temporary file beside the target
// is made with the first bytes (a fault of the generation before them leaves nothing to clean
// up), replaces the target on commit, and is removed when the sink goes without one: a failed or
// interrupted write leaves the old target, or none, never a part of the new file.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <system_error>

#include "base/FileDescriptor.h"
#include "base/FileReplacement.h"
#include "kelmodel/KelByteSink.h"

namespace kel::model {

class KelReplacementSink : public KelByteSink {
public:
    // Called with the error of a step that failed (making, writing or renaming the file), inside
    // the handler: throws the program's own error for it. When it returns, the error goes on.
    using Failed = std::function<void(const std::system_error& error)>;

    KelReplacementSink(std::filesystem::path target, kel::base::FileReplaceOptions options, Failed failed);
    ~KelReplacementSink() override;
    KelReplacementSink(const KelReplacementSink&) = delete;
    KelReplacementSink& operator=(const KelReplacementSink&) = delete;

    void append(KelByteSpan bytes) override;
    void overwrite(std::uint64_t at, KelByteSpan bytes) override;
    // Makes the temporary file now, where no bytes have made it yet (an empty file).
    void create();
    // Renames the complete file over the target (the replacement's hooks, flush and folder sync).
    void commit();

    const std::filesystem::path& target() const { return m_target; }
    // The bytes appended.
    std::uint64_t size() const { return m_size; }

private:
    void open();
    template <typename Step>
    void guarded(Step&& step);

    std::filesystem::path m_target;
    kel::base::FileReplaceOptions m_options;
    Failed m_failed;
    std::unique_ptr<kel::base::StreamingReplacement> m_replacement;
    kel::base::FileDescriptor m_file;
    std::uint64_t m_size = 0;
};

}  // namespace kel::model
