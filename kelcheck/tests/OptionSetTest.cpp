/*
 * Exercises command-line parsing from the building of an option table to the queue its caller
 * reads. An OptionSet is made from rows and two bit masks, the first for flags that are not queued
 * and the second for options that take an argument; parse() then turns argv into an OptionQueue or
 * throws. The reader calls next(), which returns the bit of the following queued option or 0 at
 * the end, and then asks for the value or operands that belong to that step. Two helpers run the
 * common table, while tests that need other rows or modes build their own set.
 */
#include "OptionSet.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace kelcheck_option_set_test {

using namespace kel::check;

namespace {

// The verifier's own table.
const OptionSpec kRows[] = {
    {"h", 0x1, 0, "help", 0, 0},
    {"?", 0x1, 0, nullptr, 0, 0},
    {"q", 0x2, 0, "quiet", 0, 0},
    {"r", 0x80, 0, "readonly", 0, 0},
    {"1", 0x100, 0x200, "to-kel-1.1", 0, 0},
    {"2", 0x200, 0x100, "to-kel-2.2", 0, 0},
};

// The returned queue is read after the argv vector and the set here are gone; the words themselves
// are string literals and the default rows are static, so those live on.
OptionQueue parse(std::initializer_list<const char*> args, const OptionSpec* rows = kRows,
                  std::size_t count = std::size(kRows)) {
    std::vector<const char*> argv{"kelcheck"};
    argv.insert(argv.end(), args);
    // 0x83 is 0x1 + 0x2 + 0x80: help, quiet and readonly are flags, while the two to-kel options
    // get queued.
    OptionSet set(rows, count, 0x83, 0);
    return set.parse(static_cast<int>(argv.size()), argv.data(), WholeWordOptions::Yes,
                     UnknownOptions::Refuse);
}

// Only Ex is caught, so an exception of another type escapes and fails the test, and a parse that
// succeeds yields a text that matches no expected message.
template <typename Ex>
std::string messageOf(std::initializer_list<const char*> args) {
    try {
        parse(args);
    } catch (const Ex& e) {
        return e.what();
    }
    return "<no exception>";
}

TEST(OptionSet, ClusteredFlagsSetEveryBit) {
    OptionQueue queue = parse({"-qr"});
    // 0x2 for q and 0x80 for r, joined from one word.
    EXPECT_EQ(queue.mask(), 0x82u);
    EXPECT_EQ(queue.next(), 0u);  // flags are never queued
}

TEST(OptionSet, MutuallyExclusiveOptionsNameTheSecond) {
    // The third field of a row holds the bits it excludes: row 1 has 0x100 and excludes 0x200, row
    // 2 the reverse. The conflict shows when the second option is met, in a cluster or as a
    // separate word.
    EXPECT_EQ(messageOf<MutexOptionEx>({"-12"}), "2");
    EXPECT_EQ(messageOf<MutexOptionEx>({"-1", "--to-kel-2.2"}), "2");
}

TEST(OptionSet, LongOptionsResolveByUniquePrefix) {
    EXPECT_EQ(parse({"--he"}).mask(), 0x1u);
    EXPECT_EQ(parse({"--read"}).mask(), 0x80u);
    // Both to-kel names begin with "to", so neither can be chosen; the message lists the
    // candidates.
    EXPECT_EQ(messageOf<AmbiguousOptionEx>({"--to"}),
              "Unable to resolve option '--to'. Possible completions include: to-kel-1.1, to-kel-2.2");
}

TEST(OptionSet, UnknownOptionsCarryTheirText) {
    // The leading dashes are dropped and a value stays attached, but a word made of dashes alone
    // is reported whole.
    EXPECT_EQ(messageOf<UnknownOptionEx>({"--foo=1"}), "foo=1");
    EXPECT_EQ(messageOf<UnknownOptionEx>({"-x"}), "x");
    EXPECT_EQ(messageOf<UnknownOptionEx>({"-p"}), "p");
    EXPECT_EQ(messageOf<UnknownOptionEx>({"--"}), "--");
    EXPECT_EQ(messageOf<UnknownOptionEx>({"-"}), "-");
    EXPECT_EQ(messageOf<UnknownOptionEx>({"--=x"}), "=x");
}

TEST(OptionSet, QueuedOptionsKeepTheOperandsThatFollowThem) {
    OptionQueue queue = parse({"before.jiv", "-1", "a.jiv", "-1", "b.jiv", "c.jiv"});
    EXPECT_EQ(queue.next(), 0x100u);
    EXPECT_EQ(queue.next(), 0x100u);  // the same option twice is queued twice
    // This last step still matters: operands are grouped by the option before them, and the group
    // read below is the one after the second -1. The words before.jiv and a.jiv belong to earlier
    // steps and are not in it.
    EXPECT_EQ(queue.next(), 0u);
    std::vector<std::string> files;
    queue.takeOperands(files);
    EXPECT_EQ(files, (std::vector<std::string>{"b.jiv", "c.jiv"}));
}

TEST(OptionSet, OperandsWithoutQueuedOptionsAreAllCurrentAfterNext) {
    OptionQueue queue = parse({"a.jiv", "-q", "b.jiv"});
    // The flag between the two files does not split them, because it is not queued. next() has to
    // be called even though it returns 0, since it makes the operands current.
    EXPECT_EQ(queue.next(), 0u);
    std::vector<std::string> files;
    queue.takeOperands(files);
    EXPECT_EQ(files, (std::vector<std::string>{"a.jiv", "b.jiv"}));
}

TEST(OptionSet, RepeatedNamesKeepOneRowEach) {
    // Rows are taken from the last to the first: a short name ends with the
    // first row that has it, a long name keeps the last.
    const OptionSpec rows[] = {{"a", 0x1, 0, "all", 0, 0}, {"a", 0x2, 0, "all", 0, 0}};
    // With no flag bits in the mask both options are queued, so the order of next() shows which
    // row each spelling picked.
    OptionSet set(rows, 2, 0, 0);
    const char* argv[] = {"prog", "-a", "--all"};
    OptionQueue queue = set.parse(3, argv, WholeWordOptions::No, UnknownOptions::Refuse);
    EXPECT_EQ(queue.next(), 0x1u);
    EXPECT_EQ(queue.next(), 0x2u);  // not ambiguous with itself
}

TEST(OptionSet, ValuesFollowEqualsSigns) {
    const OptionSpec rows[] = {{"n", 0x1, 0, "name", 0, 0}, {"v", 0x2, 0, nullptr, 0, 0}};
    OptionSet set(rows, 2, 0, 0x2);
    const char* argv[] = {"prog", "--name=x", "-vfile", "-n=7"};
    OptionQueue queue = set.parse(4, argv, WholeWordOptions::No, UnknownOptions::Refuse);
    // The value belongs to the current option, so each next() is asserted before its value is
    // read.
    ASSERT_EQ(queue.next(), 0x1u);
    EXPECT_EQ(queue.currentValue(), "x");
    ASSERT_EQ(queue.next(), 0x2u);
    EXPECT_EQ(queue.currentValue(), "file");  // an argument option takes the rest of the word
    ASSERT_EQ(queue.next(), 0x1u);
    EXPECT_EQ(queue.currentValue(), "7");
}

TEST(OptionSet, MissingDependencyIsReported) {
    // The last field of a row holds the bits it depends on: a needs 0x2, which is b.
    const OptionSpec rows[] = {{"a", 0x1, 0, nullptr, 0, 0x2}, {"b", 0x2, 0, nullptr, 0, 0}};
    OptionSet set(rows, 2, 0, 0);
    const char* without[] = {"prog", "-a"};
    EXPECT_THROW(set.parse(2, without, WholeWordOptions::No, UnknownOptions::Refuse), DependFailOptEx);
    // Here b comes after a, so the dependency must be judged over the whole command line and not
    // at the moment -a is read.
    const char* with[] = {"prog", "-a", "-b"};
    EXPECT_NO_THROW(set.parse(3, with, WholeWordOptions::No, UnknownOptions::Refuse));
}

TEST(OptionSet, UnknownOptionsAreSkippedWhenAllowed) {
    OptionSet set(kRows, std::size(kRows), 0x83, 0);
    // Within -xq the unknown x is passed over and q still counts, which leaves exactly 0x2; the
    // other words add no bits.
    const char* argv[] = {"prog", "-xq", "--", "--nothing", "f"};
    OptionQueue queue = set.parse(5, argv, WholeWordOptions::No, UnknownOptions::Allow);
    EXPECT_EQ(queue.mask(), 0x2u);
}

// Each row breaks one rule: an empty bit mask, the same bit 4 both excluded and required, and
// neither a short nor a long name. The constructor itself must throw, and the text is compared
// exactly, spelling included.
TEST(OptionSet, BadTablesAreRefused) {
    struct Case {
        OptionSpec row;
        const char* message;
    };
    const Case cases[] = {
        {{"a", 0, 0, nullptr, 0, 0}, "invalid option/mask specified"},
        {{"a", 1, 4, nullptr, 0, 4}, "option cannot share the same mutex and dependency option(s)"},
        {{nullptr, 1, 0, nullptr, 0, 0}, "atleast one of the options must be valid"},
    };
    for (const auto& c : cases) {
        try {
            OptionSet set(&c.row, 1, 0, 0);
            ADD_FAILURE() << c.message;
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}

// Two names are equal to a lookup when neither is less than the other, hence the checks in both
// directions. The prefix order lets "he" find "help", and the name order ignores "=5" so that
// "q=5" finds "q".
TEST(OptionSet, PrefixOrderTreatsAbbreviationsAsEqual) {
    EXPECT_FALSE(lessOptionPrefix("he", "help"));
    EXPECT_FALSE(lessOptionPrefix("help", "he"));
    EXPECT_TRUE(lessOptionPrefix("help", "quiet"));
    EXPECT_FALSE(lessOptionName("q=5", "q"));
    EXPECT_FALSE(lessOptionName("q", "q=5"));
}

}  // namespace

}  // namespace kelcheck_option_set_test
