#pragma once
// Exceptions of the Kel file model. A runtime error reports bad data, values
// read out of range and shortages; a logic error reports a setter or getter
// given a value outside its coded choices. Both carry the message id and, when
// known, the byte offset in the file where the fault was met.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>

namespace kel::model {

class KelError {
public:
    std::uint32_t messageId() const { return m_id; }
    std::optional<std::size_t> offset() const { return m_offset; }
    void setOffsetIfUnknown(std::size_t offset) {
        if (!m_offset) m_offset = offset;
    }

protected:
    KelError(std::uint32_t id, std::optional<std::size_t> offset) : m_id(id), m_offset(offset) {}

private:
    std::uint32_t m_id;
    std::optional<std::size_t> m_offset;
};

class KelRuntimeError : public std::runtime_error, public KelError {
public:
    explicit KelRuntimeError(std::uint32_t id, std::optional<std::size_t> offset = std::nullopt);
};

class KelLogicError : public std::logic_error, public KelError {
public:
    explicit KelLogicError(std::uint32_t id);
};

}  // namespace kel::model
