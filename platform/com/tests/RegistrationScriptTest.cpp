/*
 * Parses registration scripts and applies them to, or removes them from, in-memory RegistryTree
 * objects, then compares single values, key names or the whole serialized tree. The main cases
 * share one script and one replacement table, parsed anew for each apply or remove, so no state
 * passes between the two except through the tree. Trees that start from foreignTree() show whether
 * the entries of other servers survive. The later cases use short inline scripts for syntax
 * details and for input that parse() must refuse with a ScriptError carrying the line of the
 * mistake.
 */
#include "com/RegistrationScript.h"

#include <gtest/gtest.h>

#include <string>

namespace kel::com {
namespace {

using kel::base::RegistryTree;
using kel::base::RegistryValue;

// The hex digits are upper case here, while the script writes "4cda": lookups under this key
// succeed only if key names match without regard to case.
constexpr const char* kClsidKey = "CLSID\\{6D44FB5F-1EA7-4CDA-94F8-89CFBEB1BDA1}";
constexpr const char* kCheckBytesKey =
    "Media Type\\{e436eb83-524f-11ce-9f53-0020af0ba770}\\{329A4541-808F-42de-A5F6-DBF11304227D}";

// A plain name opens a subkey and its "= s" text becomes that key's default value; "val" writes a
// named value into the enclosing key instead. "%appid%" is lower case while the table below says
// APPID, so replacement names have to match in any case.
constexpr const char* kScript = R"(
HKCR
{
    Kel.Parser.1 = s 'KEL File Parser'
    {
        CLSID = s '{6D44FB5F-1EA7-4cda-94F8-89CFBEB1BDA1}'
    }
    Kel.Parser = s 'KEL File Parser'
    {
        CLSID = s '{6D44FB5F-1EA7-4cda-94F8-89CFBEB1BDA1}'
        CurVer = s 'Kel.Parser.1'
    }
    NoRemove CLSID
    {
        ForceRemove {6D44FB5F-1EA7-4cda-94F8-89CFBEB1BDA1} = s 'KEL File Parser'
        {
            ProgID = s 'Kel.Parser.1'
            ForceRemove 'Programmable'
            InprocServer32 = s '%MODULE%'
            {
                val ThreadingModel = s Both
            }
            val AppID = s '%appid%'
            val Flags = d '0x10'
            val Merit = d 6291456
        }
    }
    NoRemove 'Media Type'
    {
        NoRemove {e436eb83-524f-11ce-9f53-0020af0ba770}
        {
            ForceRemove {329A4541-808F-42de-A5F6-DBF11304227D}
            {
                val 0 = s '0,4,,6C75646F'
                val 'Source Filter' = s '{E436EBB5-524F-11CE-9F53-0020AF0BA770}'
            }
        }
    }
}
)";

// The path holds a quote and a percent sign on purpose: pasted into the script before it is split
// into tokens, they would end the quoted string early or start another replacement.
const ScriptReplacements kReplacements{{"MODULE", "/opt/kel/it's 100%/kelfilters.so"},
                                       {"APPID", "{EFAA2565-6795-4f65-B581-74BA3CAAFE10}"}};

RegistrationScript script() {
    return RegistrationScript::parse(kScript, kReplacements);
}

// An empty name reads the key's default value. A missing value comes back as nullopt.
std::optional<RegistryValue> value(const RegistryTree& tree, const std::string& key,
                                   const std::string& name) {
    return tree.value(key, name);
}

// Wrapped in an optional so that one EXPECT_EQ checks presence and content together: a missing
// value differs from any text, even an empty one.
std::optional<RegistryValue> text(const char* value) {
    return RegistryValue(std::string(value));
}

// Keys and values of other servers that share the script's keys.
RegistryTree foreignTree() {
    RegistryTree tree;
    tree.setValue("CLSID\\{00000000-1111-2222-3333-444444444444}", "", std::string("Other"));
    tree.setValue(
        "Media Type\\{e436eb83-524f-11ce-9f53-0020af0ba770}\\{00000000-1111-2222-3333-555555555555}", "0",
        std::string("0,2,,4142"));
    tree.setValue("Kel.Parser", "Extra", std::string("kept"));
    return tree;
}

TEST(RegistrationScriptTest, WritesKeysAndValuesWithReplacements) {
    RegistryTree tree;
    script().apply(tree);
    EXPECT_EQ(value(tree, "Kel.Parser.1", ""), text("KEL File Parser"));
    EXPECT_EQ(value(tree, "Kel.Parser\\CurVer", ""), text("Kel.Parser.1"));
    EXPECT_EQ(value(tree, kClsidKey, ""), text("KEL File Parser"));
    // The replacement is text inside its token: quote and percent sign stay as they are.
    EXPECT_EQ(value(tree, std::string(kClsidKey) + "\\InprocServer32", ""),
              text("/opt/kel/it's 100%/kelfilters.so"));
    EXPECT_EQ(value(tree, std::string(kClsidKey) + "\\InprocServer32", "ThreadingModel"), text("Both"));
    EXPECT_EQ(value(tree, kClsidKey, "AppID"), text("{EFAA2565-6795-4f65-B581-74BA3CAAFE10}"));
    // The script gives this number as quoted hex, '0x10', and Merit as bare decimal: 6291456 is 6
    // * 1048576, which is 0x600000.
    EXPECT_EQ(value(tree, kClsidKey, "Flags"), RegistryValue(std::uint32_t{16}));
    EXPECT_EQ(value(tree, kClsidKey, "Merit"), RegistryValue(std::uint32_t{0x600000}));
    // Programmable has no "=" part, so the key must exist without a default value; an empty string
    // there would be wrong.
    EXPECT_TRUE(tree.keyExists(std::string(kClsidKey) + "\\Programmable"));
    EXPECT_EQ(value(tree, std::string(kClsidKey) + "\\Programmable", ""), std::nullopt);
    EXPECT_EQ(value(tree, kCheckBytesKey, "0"), text("0,4,,6C75646F"));
    EXPECT_EQ(value(tree, kCheckBytesKey, "Source Filter"), text("{E436EBB5-524F-11CE-9F53-0020AF0BA770}"));
}

TEST(RegistrationScriptTest, RegisteringTwiceChangesNothing) {
    // Both trees start with the same foreign entries, so the comparison also catches a second run
    // that disturbs them.
    RegistryTree once = foreignTree();
    script().apply(once);
    RegistryTree twice = foreignTree();
    script().apply(twice);
    script().apply(twice);
    EXPECT_EQ(twice.serialize(), once.serialize());
}

TEST(RegistrationScriptTest, ForceRemoveRewritesItsKeyWhole) {
    RegistryTree tree = foreignTree();
    // Three kinds of leftovers are planted: a subkey, a named value and a key nested below
    // Programmable. Clearing just the keys that the script mentions would miss the first.
    tree.setValue(std::string(kClsidKey) + "\\Stale", "", std::string("from an older version"));
    tree.setValue(std::string(kClsidKey), "Stale", std::string("old"));
    tree.setValue(std::string(kClsidKey) + "\\Programmable\\Inside", "", std::string("old"));
    script().apply(tree);
    EXPECT_FALSE(tree.keyExists(std::string(kClsidKey) + "\\Stale"));
    EXPECT_EQ(value(tree, kClsidKey, "Stale"), std::nullopt);
    EXPECT_TRUE(tree.subkeyNames(std::string(kClsidKey) + "\\Programmable").empty());
    // Keys without ForceRemove keep what others wrote into them.
    EXPECT_EQ(value(tree, "Kel.Parser", "Extra"), text("kept"));
}

TEST(RegistrationScriptTest, UnregisteringRemovesExactlyWhatItWrote) {
    RegistryTree tree = foreignTree();
    script().apply(tree);
    // Under Kel.Parser the default value, CLSID and CurVer must go, yet the key itself has to stay
    // because "Extra" is still in it.
    script().remove(tree);
    // Kel.Parser keeps the foreign value and loses the script's.
    RegistryTree expected = foreignTree();
    EXPECT_EQ(tree.serialize(), expected.serialize());

    // On an empty store only the NoRemove keys stay behind, empty.
    RegistryTree fresh;
    script().apply(fresh);
    script().remove(fresh);
    // Kel.Parser and Kel.Parser.1 are absent from this list: without foreign content, keys not
    // marked NoRemove disappear once they are empty.
    EXPECT_EQ(fresh.subkeyNames(""), (std::vector<std::string>{"CLSID", "Media Type"}));
    EXPECT_TRUE(fresh.subkeyNames("CLSID").empty());
    EXPECT_EQ(fresh.subkeyNames("Media Type"),
              (std::vector<std::string>{"{e436eb83-524f-11ce-9f53-0020af0ba770}"}));
    EXPECT_TRUE(fresh.subkeyNames("Media Type\\{e436eb83-524f-11ce-9f53-0020af0ba770}").empty());

    // Unregistering what was never registered is harmless.
    RegistryTree untouched = foreignTree();
    script().remove(untouched);
    EXPECT_EQ(untouched.serialize(), foreignTree().serialize());
}

TEST(RegistrationScriptTest, NoRemoveKeyKeepsItsValues) {
    RegistryTree tree;
    // Shared is a value of the NoRemove key itself, while Mine, lacking "val", is a subkey.
    // NoRemove protects the key and its values but does not extend to subkeys.
    RegistrationScript::parse("HKCR { NoRemove AppID { val Shared = s 'x' Mine = s 'y' } }").apply(tree);
    RegistrationScript::parse("HKCR { NoRemove AppID { val Shared = s 'x' Mine = s 'y' } }").remove(tree);
    EXPECT_EQ(value(tree, "AppID", "Shared"), text("x"));
    EXPECT_FALSE(tree.keyExists("AppID\\Mine"));
}

TEST(RegistrationScriptTest, ReadsQuotesReplacementsAndNumbers) {
    RegistryTree tree;
    // The backslashes in Path are allowed because it is used as a value name and as text; in a key
    // name they would separate levels and be refused.
    const ScriptReplacements replacements{{"Name", "Kel.Thing"}, {"Path", "C:\\odd\\path"}};
    RegistrationScript::parse(R"(HKEY_CLASSES_ROOT {
        %NAME% = s 'It''s %% done'
        {
            val '%path%' = s %path%
            val Zero = d 0
            val Max = D '4294967295'
            val Hex = d 0xfFfF
        }
        'val' = s 'a key named val'
    })",
                              replacements)
        .apply(tree);
    // Inside quotes, '' stands for one quote and %% for one percent sign, so 'It''s %% done' reads
    // as "It's % done".
    EXPECT_EQ(value(tree, "Kel.Thing", ""), text("It's % done"));
    EXPECT_EQ(value(tree, "Kel.Thing", "C:\\odd\\path"), text("C:\\odd\\path"));
    EXPECT_EQ(value(tree, "Kel.Thing", "Zero"), RegistryValue(std::uint32_t{0}));
    EXPECT_EQ(value(tree, "Kel.Thing", "Max"), RegistryValue(std::uint32_t{0xFFFFFFFF}));
    EXPECT_EQ(value(tree, "Kel.Thing", "Hex"), RegistryValue(std::uint32_t{0xFFFF}));
    // Quoting turns the keyword into an ordinary name, so this is a key under the root and not a
    // value.
    EXPECT_EQ(value(tree, "val", ""), text("a key named val"));
}

TEST(RegistrationScriptTest, RefusesMalformedScriptsBeforeChangingAnything) {
    struct Case {
        const char* script;
        std::size_t line;
    };
    const Case cases[] = {
        {"HKLM { Software }", 1},
        {"HKCR Foo", 1},
        {"HKCR { Foo", 1},
        {"HKCR { Foo = s }", 1},
        {"HKCR { Foo = x 'a' }", 1},
        {"HKCR { Foo = d '12a' }", 1},
        {"HKCR { Foo = d '4294967296' }", 1},
        {"HKCR { Foo = d '0x' }", 1},
        {"HKCR {\n Foo = s 'unterminated }", 2},
        {"HKCR { ForceRemove NoRemove Foo }", 1},
        {"HKCR { Delete Foo }", 1},
        {"HKCR { val X = s 'a' }", 1},
        {"HKCR { Foo { val = s 'a' } }", 1},
        {"HKCR { Foo { val X s 'a' } }", 1},
        {"HKCR { 'a\\b' }", 1},
        {"HKCR { '' }", 1},
        {"HKCR { = }", 1},
        {"HKCR { %NOPE% }", 1},
        {"HKCR { %MODULE }", 1},
        // A replacement cannot reach another key through a path separator.
        {"HKCR { %SLASHED% }", 1},
        {"HKCR { Foo }\n}", 2},
    };
    const ScriptReplacements replacements{{"MODULE", "/x.so"}, {"SLASHED", "CLSID\\{X}"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        try {
            // parse() is given no tree, so an error raised here comes before any key could be
            // written.
            RegistrationScript::parse(c.script, replacements);
            ADD_FAILURE() << "accepted";
        } catch (const ScriptError& error) {
            EXPECT_EQ(error.line(), c.line);
        }
    }
}

TEST(RegistrationScriptTest, RefusesNestingBeyondTheLimitWithoutExhaustingTheStack) {
    std::string deep = "HKCR {";
    // Ten thousand open blocks would cost a recursive parser as many stack frames; the depth limit
    // has to end the parse long before that.
    for (int i = 0; i < 10000; ++i) deep += " K {";
    EXPECT_THROW(RegistrationScript::parse(deep), ScriptError);
    std::string fine = "HKCR {";
    for (int i = 0; i < 32; ++i) fine += " K {";
    // One more closing brace than keys, because the HKCR block needs its own: 32 + 1 = 33.
    for (int i = 0; i < 33; ++i) fine += " }";
    EXPECT_NO_THROW(RegistrationScript::parse(fine));
}

}  // namespace
}  // namespace kel::com
