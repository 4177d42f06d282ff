#pragma once
// Small helpers shared by the model's tests.

#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include "KelBytes.h"
#include "KelError.h"
#include "KelEvent.h"
#include "KelParseContext.h"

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
    } catch (const KelRuntimeError& error) {
        return runtimeError(error.messageId());
    } catch (const KelLogicError& error) {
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
inline std::unique_ptr<KelEvent> parseEvent(const KelBytes& bytes, const KelParseContext& context = {}) {
    std::size_t pos = 0;
    return KelEvent::parse(bytes, pos, bytes.size(), context);
}

inline KelBytes dataOf(const KelEvent& event) {
    KelBytes out;
    event.getData(out);
    return out;
}

inline KelParseContext versionContext(unsigned major, unsigned minor) {
    KelParseContext context;
    context.versionMajor = major;
    context.versionMinor = minor;
    return context;
}

// A setter call that must be refused: the event it is made on, the call and
// the error it must raise.
struct RefusalCase {
    std::string name;
    std::function<std::unique_ptr<KelEvent>()> make;
    std::function<void(KelEvent&)> call;
    Outcome outcome;
};

template <typename Event>
std::function<void(KelEvent&)> calling(std::function<void(Event&)> call) {
    return [call](KelEvent& event) { call(dynamic_cast<Event&>(event)); };
}

}  // namespace keltest
