#pragma once
// A DLS instrument bank read into its RIFF chunk tree from a byte image, and the check on the
// length of its waves that a bank must pass to be sent to a handset. All integers in the image are
// little-endian; every size read is rounded up to even, so a data chunk holds its pad byte.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "base/SharedBytes.h"
#include "kelforge/KelRawData.h"

namespace kel::forge {

class RiffChunk {
public:
    enum Kind : std::int32_t { Data = 1, List = 2 };

    virtual ~RiffChunk() = default;
    Kind kind() const { return m_kind; }
    void setKind(Kind kind) { m_kind = kind; }
    // Reads the chunk at offset; false when it does not lie within the image. Data is copied, or
    // shares shared when it is given (the image is then its bytes).
    virtual bool read(std::span<const std::uint8_t> image, std::size_t offset,
                      const kel::base::SharedBytes* shared = nullptr) = 0;
    // The size field plus 8.
    virtual std::uint64_t totalSize() const = 0;
    // The identifier of a data chunk, the list type of a list.
    virtual const std::string& name() const = 0;

protected:
    explicit RiffChunk(Kind kind) : m_kind(kind) {}

private:
    Kind m_kind;
};

class RiffDataChunk : public RiffChunk {
public:
    RiffDataChunk() : RiffChunk(Data) {}
    bool read(std::span<const std::uint8_t> image, std::size_t offset,
              const kel::base::SharedBytes* shared = nullptr) override;
    std::uint64_t totalSize() const override { return std::uint64_t{size} + 8; }
    const std::string& name() const override { return identifier; }

    std::string identifier;
    std::uint32_t size = 0;
    KelRawData data;
};

class RiffListChunk : public RiffChunk {
public:
    // Lists nested deeper than this fail the read.
    static constexpr int kMaxDepth = 32;

    explicit RiffListChunk(int depth = 0) : RiffChunk(List), m_depth(depth) {}
    bool read(std::span<const std::uint8_t> image, std::size_t offset,
              const kel::base::SharedBytes* shared = nullptr) override;
    std::uint64_t totalSize() const override { return std::uint64_t{size} + 8; }
    const std::string& name() const override { return listType; }

    std::uint32_t size = 0;
    std::string listType;
    std::vector<std::unique_ptr<RiffChunk>> children;

private:
    int m_depth;
};

class RiffFile {
public:
    virtual ~RiffFile() = default;

    std::uint32_t formSize = 0;
    std::string formType;
    std::vector<std::unique_ptr<RiffChunk>> children;
};

class DlsBank : public RiffFile {
public:
    // A bank over an image that must outlive parse(); nothing is read yet.
    explicit DlsBank(std::span<const std::uint8_t> image) : m_image(image) {}
    // A bank whose chunks share the block's bytes until they are changed.
    explicit DlsBank(kel::base::SharedBytes block) : m_image(block.span()), m_block(std::move(block)) {}

    // Reads the chunk tree; false when the image is no RIFF file or a chunk does not lie within it.
    // After it the bank holds its own copies of the chunk data (or shares the block it was made over).
    bool parse();
    bool parsed() const { return m_parsed; }
    // False when a wave of the tree holds more sample frames than a handset takes.
    bool wavesWithinLimit() const;

    static constexpr std::uint32_t kMaxWaveFrames = 16374;

private:
    std::span<const std::uint8_t> m_image;
    kel::base::SharedBytes m_block;
    bool m_parsed = false;
};

}  // namespace kel::forge
