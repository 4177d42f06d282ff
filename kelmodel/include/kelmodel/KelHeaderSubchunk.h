#pragma once
// A subchunk of a Kel file's header area. Subclasses hold the decoded value;
// the factory picks the class by id and sets up the parse context from the
// subchunks that steer event decoding.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "KelBytes.h"
#include "KelParseContext.h"

namespace kel::model {

class KelHeaderSubchunk {
public:
    // Kind codes answered by getType.
    static constexpr int kTypeVersion = 1;
    static constexpr int kTypeCharSet = 2;
    static constexpr int kTypeTitle = 3;
    static constexpr int kTypeDate = 4;
    static constexpr int kTypeCopyrightKind = 5;
    static constexpr int kTypeCopyright = 6;
    static constexpr int kTypeProtection = 7;
    static constexpr int kTypeWave = 8;
    static constexpr int kTypeInformational = 9;
    static constexpr int kTypePoly = 10;
    static constexpr int kTypeTool = 11;
    static constexpr int kTypeWexo = 12;

    virtual std::unique_ptr<KelHeaderSubchunk> clone() const = 0;
    virtual ~KelHeaderSubchunk() = default;
    virtual int getType() const = 0;
    virtual std::string getId() const = 0;
    // Replaces out with the data bytes, without id and length.
    virtual void getData(KelBytes& out) const = 0;

    // Replaces out with id, 16-bit data length and data.
    void getChunkData(KelBytes& out) const;

    // Decodes the data of subchunk `id` at file[pos, pos + length). Returns
    // nullptr for subchunks that are dropped; may change the context.
    static std::unique_ptr<KelHeaderSubchunk> parse(std::string_view id, KelByteSpan file, std::size_t pos,
                                                    std::size_t length, KelParseContext& context);

protected:
    // Reads a decimal integer the way formatted stream extraction does:
    // leading white space skipped, an optional sign, then digits up to the
    // first other character. Empty when no number can be read.
    static std::optional<int> readDecimal(KelByteSpan text);

    KelHeaderSubchunk() = default;
    KelHeaderSubchunk(const KelHeaderSubchunk&) = default;
    KelHeaderSubchunk& operator=(const KelHeaderSubchunk&) = default;

private:
    static std::unique_ptr<KelHeaderSubchunk> parseData(std::string_view id, KelByteSpan data,
                                                        KelParseContext& context);
};

}  // namespace kel::model
