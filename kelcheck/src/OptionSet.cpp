/*
 * Parses a command line against a table of options. The constructor indexes the table by sorted
 * short and long names; parse() then takes the words in order, finds their rows and passes them to
 * record(), which sets mask bits and, unless the option is a flag, queues an entry to which the
 * plain arguments that follow are attached. The half-built queue is a member shared by these
 * steps, reset at the start of parse() and returned as a copy. Rows are kept by pointer, so the
 * table must outlive both the set and its queues.
 */
#include "OptionSet.h"

#include <algorithm>

namespace kel::check {

namespace {

std::string_view nameOf(std::string_view text) {
    return text.substr(0, std::min(text.find('='), text.size()));
}

// "q=" gives an empty string, "q" no value at all.
std::optional<std::string> valueOf(std::string_view text) {
    auto equals = text.find('=');
    if (equals == std::string_view::npos) return std::nullopt;
    return std::string(text.substr(equals + 1));
}

bool lessByName(const std::pair<std::string, const OptionSpec*>& entry, std::string_view name) {
    return lessOptionName(entry.first, name);
}

}  // namespace

bool lessOptionName(std::string_view a, std::string_view b) {
    return nameOf(a) < nameOf(b);
}

// "he" is equivalent to "help" and to "hex", yet "help" sorts before "hex": the equivalence is not
// transitive. An empty name matches no other and sorts first.
bool lessOptionPrefix(std::string_view a, std::string_view b) {
    a = nameOf(a);
    b = nameOf(b);
    std::size_t common = std::min(a.size(), b.size());
    if (common > 0 && a.substr(0, common) == b.substr(0, common)) return false;
    return a < b;
}

// An entry without a row holds arguments given before any queued option; it is passed over, yet
// its operands become current. At the end the last entry stays current, so takeOperands() still
// works after a 0.
std::uint32_t OptionQueue::next() {
    while (!m_entries.empty()) {
        Entry entry = std::move(m_entries.front());
        m_entries.pop_front();
        m_row = entry.row;
        m_value = std::move(entry.value);
        m_operands = std::move(entry.operands);
        if (m_row != nullptr) return m_row->mask;
    }
    return 0;
}

void OptionQueue::takeOperands(std::vector<std::string>& list) {
    std::move(m_operands.begin(), m_operands.end(), std::back_inserter(list));
    m_operands.clear();
}

OptionSet::OptionSet(const OptionSpec* rows, std::size_t count, std::uint32_t flagMask,
                     std::uint32_t argumentMask)
    : m_flagMask(flagMask), m_argumentMask(argumentMask) {
    // Walked from the last row to the first: of two rows with the same short name the earlier in
    // the table wins, as it is inserted last; of two with the same long name the later one wins.
    for (std::size_t i = count; i-- > 0;) {
        const OptionSpec& row = rows[i];
        if (row.mask == 0) throw std::runtime_error("invalid option/mask specified");
        if ((row.mutexMask & row.dependMask) != 0)
            throw std::runtime_error("option cannot share the same mutex and dependency option(s)");
        if (row.shortName == nullptr && row.longName == nullptr)
            throw std::runtime_error("atleast one of the options must be valid");
        if (row.shortName != nullptr) {
            std::string_view name = nameOf(row.shortName);
            auto at = std::lower_bound(m_shortNames.begin(), m_shortNames.end(), name, lessByName);
            if (at != m_shortNames.end() && !lessOptionName(name, at->first))
                at->second = &row;  // a later-inserted row replaces the key's row
            else
                m_shortNames.emplace(at, std::string(name), &row);
        }
        // An option that takes the rest of its word as its argument gets no long name.
        if (row.longName != nullptr && (row.mask & m_argumentMask) != row.mask) {
            std::string_view name = nameOf(row.longName);
            // Unlike a short name, a long name keeps the row that took it first.
            auto at = std::lower_bound(m_longNames.begin(), m_longNames.end(), name, lessByName);
            if (at == m_longNames.end() || lessOptionName(name, at->first))
                m_longNames.emplace(at, std::string(name), &row);
        }
    }
}

const OptionSpec* OptionSet::findShort(std::string_view name) const {
    auto at = std::lower_bound(m_shortNames.begin(), m_shortNames.end(), nameOf(name), lessByName);
    if (at == m_shortNames.end() || lessOptionName(name, at->first)) return nullptr;
    return at->second;
}

// The mutex test comes before the row's own bits are set, so an option that does not exclude
// itself may be repeated. Arguments after a flag join the entry queued before it: in "-1 a -q b"
// both a and b belong to -1.
void OptionSet::record(const OptionSpec& row, std::optional<std::string> value) {
    if ((m_queue.m_mask & row.mutexMask) != 0)
        throw MutexOptionEx(row.shortName != nullptr ? row.shortName : row.longName);
    m_queue.m_mask |= row.mask;
    if ((row.mask & m_flagMask) == row.mask) return;
    m_queue.m_entries.push_back({&row, std::move(value), {}});
}

void OptionSet::resolveLongOption(std::string_view text, UnknownOptions unknown) {
    // Names are sorted, so the long names that the text abbreviates form one run.
    std::string_view name = nameOf(text);
    std::vector<const std::pair<std::string, const OptionSpec*>*> matches;
    // "--q" finds quiet alone; "--to" finds both to-kel-1.1 and to-kel-2.2 and is refused. An
    // empty name, as in "--=x", would begin every name and is treated as unknown instead.
    if (!name.empty()) {
        auto at = std::lower_bound(m_longNames.begin(), m_longNames.end(), name, lessByName);
        for (; at != m_longNames.end() && std::string_view(at->first).starts_with(name); ++at)
            matches.push_back(&*at);
    }
    if (matches.size() == 1) {
        record(*matches.front()->second, valueOf(text));
    } else if (matches.size() > 1) {
        std::string message =
            "Unable to resolve option '--" + std::string(name) + "'. Possible completions include: ";
        for (std::size_t i = 0; i < matches.size(); ++i) {
            if (i > 0) message += ", ";
            message += matches[i]->first;
        }
        throw AmbiguousOptionEx(message);
    } else if (unknown == UnknownOptions::Refuse) {
        throw UnknownOptionEx(std::string(text));
    }
}

void OptionSet::parseShortOption(std::string_view word, UnknownOptions unknown) {
    for (std::size_t i = 0; i < word.size(); ++i) {
        char letter = word[i];
        if (letter == '=') return;
        const OptionSpec* row = findShort(std::string_view(&word[i], 1));
        if (row == nullptr) {
            if (unknown == UnknownOptions::Refuse) throw UnknownOptionEx(std::string(1, letter));
            continue;
        }
        // With o as such an option, "ofile" gives it the value "file"; with nothing left in the
        // word the value is empty, not absent.
        if ((row->mask & m_argumentMask) == row->mask) {
            record(*row, std::string(word.substr(i + 1)));
            return;
        }
        if (i + 1 < word.size() && word[i + 1] == '=') {
            record(*row, std::string(word.substr(i + 2)));
            return;
        }
        record(*row, std::nullopt);
    }
}

// Runs after the last word, so an option may come before the one it depends on. Flags have no
// entry and are not examined.
void OptionSet::checkDependencies() const {
    for (const auto& entry : m_queue.m_entries) {
        if (entry.row == nullptr) continue;
        if ((entry.row->dependMask & m_queue.m_mask) != entry.row->dependMask)
            throw DependFailOptEx(entry.row->shortName != nullptr ? entry.row->shortName
                                                                  : entry.row->longName);
    }
}

OptionQueue OptionSet::parse(int argc, const char* const* argv, WholeWordOptions wholeWord,
                             UnknownOptions unknown) {
    m_queue = OptionQueue();
    for (int i = 1; i < argc; ++i) {
        std::string_view arg(argv[i]);
        if (!arg.starts_with('-')) {
            // "a -1 b" queues an entry without a row for a, then one for -1 with b.
            if (m_queue.m_entries.empty()) m_queue.m_entries.emplace_back();
            m_queue.m_entries.back().operands.emplace_back(arg);
        } else if (arg == "--") {
            if (unknown == UnknownOptions::Refuse) throw UnknownOptionEx("--");
        } else if (arg.starts_with("--")) {
            resolveLongOption(arg.substr(2), unknown);
        } else if (arg == "-") {
            if (const OptionSpec* row = findShort("-"))
                record(*row, std::nullopt);
            else if (unknown == UnknownOptions::Refuse)
                throw UnknownOptionEx("-");
        } else {
            std::string_view word = arg.substr(1);
            // A short name may have several letters, so the whole word is tried before it is split
            // into letters.
            const OptionSpec* row = wholeWord == WholeWordOptions::Yes ? findShort(word) : nullptr;
            if (row != nullptr)
                record(*row, valueOf(word));
            else
                parseShortOption(word, unknown);
        }
    }
    // Makes the first entry current but leaves it queued, so its operands can be taken without a
    // call of next().
    if (!m_queue.m_entries.empty()) {
        const auto& first = m_queue.m_entries.front();
        m_queue.m_row = first.row;
        m_queue.m_value = first.value;
        m_queue.m_operands = first.operands;
    }
    checkDependencies();
    return m_queue;
}

}  // namespace kel::check
