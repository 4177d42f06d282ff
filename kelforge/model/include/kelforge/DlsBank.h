#pragma once
// A DLS instrument bank read into its RIFF chunk tree from a byte image, changed through its
// instruments and written back whole, and the check on the length of its waves that a bank must
// pass to be sent to a handset. All integers in the image are little-endian; every size read is
// rounded up to even, so a data chunk holds its pad byte, and every size written is the number of
// bytes written behind it.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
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
    // Appends the chunk to out.
    virtual void write(std::vector<std::uint8_t>& out) const = 0;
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
    // Data of an odd length (a chunk made rather than read) is written with a pad byte, counted in
    // the size.
    void write(std::vector<std::uint8_t>& out) const override;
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
    void write(std::vector<std::uint8_t>& out) const override;
    std::uint64_t totalSize() const override { return std::uint64_t{size} + 8; }
    const std::string& name() const override { return listType; }

    // The first child with that name; null when there is none.
    RiffChunk* find(std::string_view childName) const;

    std::uint32_t size = 0;
    std::string listType;
    std::vector<std::unique_ptr<RiffChunk>> children;

private:
    int m_depth;
};

class RiffFile {
public:
    virtual ~RiffFile() = default;

    // Clears out and writes "RIFF", the form and every chunk of the tree.
    void write(std::vector<std::uint8_t>& out) const;
    // Writes the same bytes into a file, created or truncated, through a buffer of 1 MB: the chunk
    // data goes to the file as it is, never through a copy of the whole bank. False when the file
    // cannot be written.
    bool writeFile(const std::filesystem::path& path) const;
    // The first top-level chunk with that name; null when there is none.
    RiffChunk* find(std::string_view childName) const;

    std::uint32_t formSize = 0;
    std::string formType;
    std::vector<std::unique_ptr<RiffChunk>> children;
};

// One instrument of a bank: its "ins " list, the "insh" header and the "INAM" name within its
// "INFO" list, all in the bank's tree. The getters need a 12-byte header (else 0, or false for
// isMelodic); the setters change only such a header.
class DlsInstrument {
public:
    DlsInstrument(RiffListChunk& list, RiffDataChunk* header, RiffDataChunk* nameChunk)
        : m_list(&list), m_header(header), m_name(nameChunk) {}
    virtual ~DlsInstrument() = default;

    int bankMsb() const;
    int bankLsb() const;
    // The whole instrument field, not masked.
    std::uint32_t program() const;
    bool isMelodic() const;
    void setBankMsb(int value);
    void setBankLsb(int value);
    void setProgram(int value);
    // The "INAM" text up to its first zero byte; "Not named" without one.
    std::string name() const;

    RiffListChunk& list() const { return *m_list; }

private:
    std::uint32_t field(std::size_t at) const;
    bool hasHeader() const;

    RiffListChunk* m_list;
    RiffDataChunk* m_header;
    RiffDataChunk* m_name;
};

class DlsBank : public RiffFile {
public:
    // A bank over an image that must outlive parse(); nothing is read yet.
    explicit DlsBank(std::span<const std::uint8_t> image) : m_image(image) {}
    // A bank whose chunks share the block's bytes until they are changed.
    explicit DlsBank(kel::base::SharedBytes block) : m_image(block.span()), m_block(std::move(block)) {}

    // Reads the chunk tree; false when the image is no RIFF file or a chunk does not lie within it.
    // After it the bank holds its own copies of the chunk data (or shares the block it was made over)
    // and lists the instruments of its "lins" list. Unless keepLocales is set, every instrument of a
    // program below 128 is moved to bank MSB 6 (programs 0-63) or 7 (64-127), LSB 0, where the
    // application plays it; the image is never changed.
    bool parse(bool keepLocales = false);
    bool parsed() const { return m_parsed; }

    std::size_t instrumentCount() const { return m_instruments.size(); }
    // Null for an index at or beyond the count.
    DlsInstrument* instrument(std::size_t index) const;
    // For an index at or beyond the count: "", false or 0.
    std::string instrumentName(std::size_t index) const;
    bool isMelodic(std::size_t index) const;
    int bankMsb(std::size_t index) const;
    int bankLsb(std::size_t index) const;
    std::uint32_t program(std::size_t index) const;
    // The "INAM" text of the bank's top-level "INFO" list; empty without one.
    std::string bankName() const;
    // False when a wave of the tree holds more sample frames than a handset takes.
    bool wavesWithinLimit() const;

    static constexpr std::uint32_t kMaxWaveFrames = 16374;

private:
    std::span<const std::uint8_t> m_image;
    kel::base::SharedBytes m_block;
    bool m_parsed = false;
    std::vector<std::unique_ptr<DlsInstrument>> m_instruments;
};

}  // namespace kel::forge
