/*
 * Builds the two exception kinds, whose text kelMessage gives for the error id; a logic error has
 * no file offset.
 */
#include "kelmodel/KelError.h"

#include "KelMessages.h"

namespace kel::model {

KelRuntimeError::KelRuntimeError(std::uint32_t id, std::optional<std::size_t> offset)
    : std::runtime_error(kelMessage(id)), KelError(id, offset) {}

KelLogicError::KelLogicError(std::uint32_t id)
    : std::logic_error(kelMessage(id)), KelError(id, std::nullopt) {}

}  // namespace kel::model
