#pragma once
// The one way the model talks to a person: questions, notices and log lines, each
// with the message id of its text. The application shows them; tests script them.

#include <cstdint>
#include <string>

namespace kel::forge {

class ModelReporter {
public:
    virtual ~ModelReporter() = default;
    // A Yes/No question; true for Yes.
    virtual bool ask(std::uint32_t id, const std::string& text) = 0;
    // A notice the person acknowledges with OK.
    virtual void notify(std::uint32_t id, const std::string& text) = 0;
    // One line of the log.
    virtual void log(std::uint32_t id, const std::string& text) = 0;
};

}  // namespace kel::forge
