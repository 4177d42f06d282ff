#pragma once
// A small table-driven command-line option library. Flag options only set
// bits; other options are queued with their values and the plain arguments
// that follow them. Long options may be abbreviated to any unique prefix.

#include <cstdint>
#include <deque>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kel::check {

struct OptionSpec {
    const char* shortName;  // may be null
    std::uint32_t mask;     // never 0
    std::uint32_t mutexMask;
    const char* longName;  // may be null
    std::uint32_t reserved;
    std::uint32_t dependMask;
};

class UnknownOptionEx : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
class AmbiguousOptionEx : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
class MutexOptionEx : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
class DependFailOptEx : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Byte-wise order of option names, where a name ends at its end or at "=".
bool lessOptionName(std::string_view a, std::string_view b);
// As lessOptionName, but a name and any name it begins are equivalent.
bool lessOptionPrefix(std::string_view a, std::string_view b);

class OptionQueue {
public:
    // The mask of the next queued option, 0 when none is left; makes its value
    // and operands current.
    std::uint32_t next();
    // Moves the current operands to the end of list.
    void takeOperands(std::vector<std::string>& list);

    std::uint32_t mask() const { return m_mask; }
    const OptionSpec* currentOption() const { return m_row; }
    const std::optional<std::string>& currentValue() const { return m_value; }

private:
    friend class OptionSet;
    struct Entry {
        const OptionSpec* row = nullptr;
        std::optional<std::string> value;
        std::vector<std::string> operands;
    };

    std::deque<Entry> m_entries;
    std::uint32_t m_mask = 0;
    const OptionSpec* m_row = nullptr;
    std::optional<std::string> m_value;
    std::vector<std::string> m_operands;
};

enum class WholeWordOptions { No, Yes };
enum class UnknownOptions { Refuse, Allow };

class OptionSet {
public:
    OptionSet(const OptionSpec* rows, std::size_t count, std::uint32_t flagMask, std::uint32_t argumentMask);

    OptionQueue parse(int argc, const char* const* argv, WholeWordOptions wholeWord, UnknownOptions unknown);

private:
    void record(const OptionSpec& row, std::optional<std::string> value);
    void resolveLongOption(std::string_view text, UnknownOptions unknown);
    void parseShortOption(std::string_view word, UnknownOptions unknown);
    void checkDependencies() const;
    const OptionSpec* findShort(std::string_view name) const;

    std::uint32_t m_flagMask;
    std::uint32_t m_argumentMask;
    OptionQueue m_queue;
    // Both sorted by lessOptionName; each name appears once.
    std::vector<std::pair<std::string, const OptionSpec*>> m_shortNames;
    std::vector<std::pair<std::string, const OptionSpec*>> m_longNames;
};

}  // namespace kel::check
