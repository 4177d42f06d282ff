#pragma once
// Small helpers shared by the model's tests.

#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include "kelmodel/KelBytes.h"
#include "kelmodel/KelError.h"
#include "kelmodel/KelEvent.h"
#include "kelmodel/KelParseContext.h"

namespace keltest {

// How a call ended: no error, or the kind and id of the model error it raised.
struct Outcome {
    enum Kind { None, Runtime, Logic } kind = None;
    std::uint32_t id = 0;

    friend bool operator==(const Outcome&, const Outcome&) = default;
};

inline Outcome runtimeError(std::uint32_t id) {
    return {Outcome::Runtime, id};
}
inline Outcome logicError(std::uint32_t id) {
    return {Outcome::Logic, id};
}

template <typename Call>
Outcome outcomeOf(Call&& call) {
    try {
        call();
    } catch (const kel::model::KelRuntimeError& error) {
        return runtimeError(error.messageId());
    } catch (const kel::model::KelLogicError& error) {
        return logicError(error.messageId());
    }
    return {};
}

inline std::ostream& operator<<(std::ostream& out, const Outcome& outcome) {
    static const char* const kNames[] = {"no error", "runtime error ", "logic error "};
    out << kNames[outcome.kind];
    if (outcome.kind != Outcome::None) out << outcome.id;
    return out;
}

// Parses one event that fills all of bytes.
inline std::unique_ptr<kel::model::KelEvent> parseEvent(const kel::model::KelBytes& bytes,
                                                        const kel::model::KelParseContext& context = {}) {
    std::size_t pos = 0;
    return kel::model::KelEvent::parse(bytes, pos, bytes.size(), context);
}

inline kel::model::KelBytes dataOf(const kel::model::KelEvent& event) {
    kel::model::KelBytes out;
    event.getData(out);
    return out;
}

inline kel::model::KelParseContext versionContext(unsigned major, unsigned minor) {
    kel::model::KelParseContext context;
    context.versionMajor = major;
    context.versionMinor = minor;
    return context;
}

// A setter call that must be refused: the event it is made on, the call and
// the error it must raise.
struct RefusalCase {
    std::string name;
    std::function<std::unique_ptr<kel::model::KelEvent>()> make;
    std::function<void(kel::model::KelEvent&)> call;
    Outcome outcome;
};

template <typename Event>
std::function<void(kel::model::KelEvent&)> calling(std::function<void(Event&)> call) {
    return [call](kel::model::KelEvent& event) { call(dynamic_cast<Event&>(event)); };
}

}  // namespace keltest
