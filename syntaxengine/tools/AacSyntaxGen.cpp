// aac-syntax-gen TEMPLATE TABLES OUT_VTL OUT_CPP: completes the AAC syntax text at build time.
// TEMPLATE is the hand-written Vantil text; the line holding the marker @AAC_TABLES@ is replaced
// by assignments that build the Huffman codebooks (with codebook) and the scale-factor band
// tables from TABLES (aac-huffman-tables.txt). The finished text is written to OUT_VTL and, as
// the definition of kel::syntaxengine::aacSyntaxText, to OUT_CPP. The tables are checked on the way:
// every book must be complete and in index order and every band table must rise from 0 to the
// end of its window. Exit status 0 on success, 1 with a message otherwise.

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// The code sits in the low length bits. readTables admits lengths 1 to 31 and codes below
// 2^length, so the value fits 32 bits.
struct Codeword {
    int length = 0;
    std::uint32_t code = 0;
};

// A codeword's position in words is the index it decodes to; readTables enforces that order and
// writeBook prints the position as the decoded value.
struct Book {
    std::string name;
    std::vector<Codeword> words;
};

// The offsets hold one entry more than count: band k runs from offsets[k] up to, but not
// including, offsets[k + 1].
struct BandTable {
    int count = 0;
    std::vector<int> offsets;
};

// Books keep their file order and are looked up by name. Band tables are keyed by index in ordered
// maps, which writeBands relies on to find gaps and to print them by position.
struct Tables {
    std::vector<Book> books;
    std::map<int, BandTable> longBands;
    std::map<int, BandTable> shortBands;
};

// Being noreturn lets number end in a call to it without a return value. The exception ends up in
// main, which prints the message and returns 1.
[[noreturn]] void fail(int line, const std::string& text) {
    throw std::runtime_error("line " + std::to_string(line) + ": " + text);
}

std::vector<std::string> words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> out;
    for (std::string word; in >> word;) out.push_back(word);
    return out;
}

// Base 0 lets the prefix choose the radix: "0x1f" is 31, and a leading zero means octal, so "010"
// is 8. The used count rejects trailing characters, as in "12x".
long long number(const std::string& text, int line) {
    try {
        std::size_t used = 0;
        const long long value = std::stoll(text, &used, 0);
        if (used != text.size()) fail(line, "not a number: " + text);
        // std::stoll reports both unreadable and out-of-range text with exceptions derived from
        // logic_error. The error from fail is a runtime_error, so the one thrown above passes this
        // handler unchanged.
        return value;
    } catch (const std::logic_error&) {
        fail(line, "not a number: " + text);
    }
}

// Walks the lines with one index that both sections advance themselves: each leaves it on the line
// after its data before continuing. Blank lines and lines starting with # are skipped between
// sections, but not inside a book, where each line must be an entry. The first error ends the
// whole read, so a returned Tables has passed every check below.
Tables readTables(const std::string& path) {
    std::ifstream in(path);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);

    Tables tables;
    std::size_t i = 0;
    // Reads i at the time of the call, so an error names the line the index is on at that moment,
    // counted from 1.
    auto lineNo = [&] { return static_cast<int>(i) + 1; };
    while (i < lines.size()) {
        const std::vector<std::string> head = words(lines[i]);
        if (head.empty() || head[0][0] == '#') {
            ++i;
            continue;
        }
        if (head[0] == "book") {
            // The six words include the keyword. Name and count are used; the last three must be
            // present but their values are not read.
            if (head.size() != 6) fail(lineNo(), "book line needs NAME COUNT DIM SIGNED LAV");
            Book book{head[1], {}};
            const long long count = number(head[2], lineNo());
            if (count < 1 || count > 1000) fail(lineNo(), "bad codeword count");
            // Sums 2^-length over the codewords. Lengths 1, 2 and 2 give 0.5 + 0.25 + 0.25 = 1,
            // the sum of a complete prefix code; less than 1 leaves bit patterns without a
            // codeword, and more cannot be a prefix code.
            double kraft = 0.0;
            for (long long index = 0; index < count; ++index) {
                // Advancing first puts the index on the entry being read, so errors name that
                // line. After the last entry it still points there, and the step after the loop
                // moves past it.
                ++i;
                if (i >= lines.size()) fail(lineNo(), "book " + book.name + " ends early");
                const std::vector<std::string> entry = words(lines[i]);
                if (entry.size() != 3) fail(lineNo(), "entry needs index length code");
                if (number(entry[0], lineNo()) != index) fail(lineNo(), "index out of order");
                const long long length = number(entry[1], lineNo());
                const long long code = number(entry[2], lineNo());
                if (length < 1 || length > 31) fail(lineNo(), "bad codeword length");
                // A length of 3 allows codes 0 to 7. The shift is done in long long, which holds
                // 2^31 without overflow.
                if (code < 0 || code >= (1ll << length)) fail(lineNo(), "codeword longer than its length");
                book.words.push_back({static_cast<int>(length), static_cast<std::uint32_t>(code)});
                kraft += 1.0 / static_cast<double>(1ll << length);
            }
            if (kraft < 0.999999 || kraft > 1.000001)
                fail(lineNo(), "book " + book.name + " is not complete");
            tables.books.push_back(std::move(book));
            ++i;
            continue;
        }
        if (head[0] == "bands") {
            if (head.size() != 5 || (head[1] != "long" && head[1] != "short"))
                fail(lineNo(), "bands line needs long|short INDEX RATE COUNT");
            // The fourth word, the rate, must be present but is not read; the index alone
            // identifies the table.
            const bool isLong = head[1] == "long";
            const long long index = number(head[2], lineNo());
            const long long count = number(head[4], lineNo());
            if (index < 0 || index > 15 || count < 1 || count > 64) fail(lineNo(), "bad band table header");
            ++i;
            if (i >= lines.size()) fail(lineNo(), "band offsets missing");
            BandTable table;
            table.count = static_cast<int>(count);
            for (const std::string& word : words(lines[i]))
                table.offsets.push_back(static_cast<int>(number(word, lineNo())));
            // The last offset must equal the window length, 1024 for long and 128 for short.
            const int end = isLong ? 1024 : 128;
            // The size is tested first: count is at least 1, so a matching list has two or more
            // entries before front and back are called.
            if (static_cast<long long>(table.offsets.size()) != count + 1 || table.offsets.front() != 0 ||
                table.offsets.back() != end)
                fail(lineNo(), "band offsets must run from 0 to the window length");
            for (std::size_t k = 1; k < table.offsets.size(); ++k) {
                if (table.offsets[k] <= table.offsets[k - 1]) fail(lineNo(), "band offsets must rise");
            }
            auto& map = isLong ? tables.longBands : tables.shortBands;
            // emplace does not replace an existing entry, so a second table for the same window
            // and index is reported instead of overriding the first.
            if (!map.emplace(static_cast<int>(index), std::move(table)).second)
                fail(lineNo(), "band table repeated");
            ++i;
            continue;
        }
        fail(lineNo(), "unexpected line: " + lines[i]);
    }
    return tables;
}

// Returns a reference into tables, which must outlive its use. If a name occurs twice, the first
// book wins.
const Book& findBook(const Tables& tables, const std::string& name) {
    for (const Book& book : tables.books) {
        if (book.name == name) return book;
    }
    throw std::runtime_error("book " + name + " missing");
}

std::string hex(std::uint32_t value) {
    // The longest result, "0x" with eight digits and the terminator, takes 11 characters.
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", value);
    return text;
}

// target = codebook([code:length, index, ...]); four codewords a line.
void writeBook(std::ostream& out, const std::string& indent, const std::string& target, const Book& book) {
    out << indent << target << " = codebook([";
    for (std::size_t index = 0; index < book.words.size(); ++index) {
        if (index % 4 == 0) out << "\n" << indent << "  ";
        const Codeword& word = book.words[index];
        out << hex(word.code) << ":" << word.length << ", " << index;
        if (index + 1 < book.words.size()) out << ", ";
    }
    out << "]);\n";
}

// The output lists are indexed by position, so a missing index would shift the later tables to the
// wrong place. The map iterates in rising order, which makes a simple counter enough: keys 0, 1, 3
// fail at 3, where 2 was expected. As the first key is then 0, a nonzero index can also decide
// where a comma goes.
void writeBands(std::ostream& out, const std::string& indent, const std::string& window,
                const std::map<int, BandTable>& bands) {
    int expected = 0;
    for (const auto& [index, table] : bands) {
        if (index != expected++)
            throw std::runtime_error(window + " band tables must cover indexes from 0 on");
    }
    out << indent << "num_swb_" << window << "_window = [";
    for (const auto& [index, table] : bands) out << (index ? ", " : "") << table.count;
    out << "];\n";
    out << indent << "swb_offset_" << window << "_window = [";
    for (const auto& [index, table] : bands) {
        out << (index ? "," : "") << "\n" << indent << "  [";
        for (std::size_t k = 0; k < table.offsets.size(); ++k) out << (k ? ", " : "") << table.offsets[k];
        out << "]";
    }
    out << "];\n";
}

// Needs a book named "scalefactor" and books named "1" to "11"; findBook throws if one is absent.
// The output order is fixed here and does not follow the order in the tables file, and books with
// other names are left out.
std::string tablesText(const Tables& tables, const std::string& indent) {
    std::ostringstream out;
    out << indent << "/* Generated from aac-huffman-tables.txt: the scale-factor codebook, the spectrum\n"
        << indent
        << "   codebooks 1 to 11 (a codeword gives its index) and the scale-factor band offsets by\n"
        << indent << "   sampling_frequency_index. */\n";
    writeBook(out, indent, "huffman_sf", findBook(tables, "scalefactor"));
    for (int n = 1; n <= 11; ++n) {
        writeBook(out, indent, "huffman_cb[" + std::to_string(n) + "]", findBook(tables, std::to_string(n)));
    }
    writeBands(out, indent, "long", tables.longBands);
    writeBands(out, indent, "short", tables.shortBands);
    return out.str();
}

// Turns text into a run of adjacent string literals, one per source line, which the compiler joins
// into one. The two characters a and newline, for example, give "a\n" followed by an empty literal
// on the next line.
std::string cppLiteral(const std::string& text) {
    std::string out = "    \"";
    for (char c : text) {
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '"':
                out += "\\\"";
                break;
            case '\n':
                out += "\\n\"\n    \"";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                // The casts matter where char is signed: a byte such as 0xC5 would otherwise be
                // negative and print as a long octal number. It comes out as \305. An octal escape
                // ends after three digits, so a digit that follows in the text is not taken into
                // it, as could happen with a hex escape.
                if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7f) {
                    char escaped[8];
                    std::snprintf(escaped, sizeof escaped, "\\%03o", static_cast<unsigned char>(c));
                    out += escaped;
                } else {
                    out += c;
                }
        }
    }
    out += "\"";
    return out;
}

void writeFile(const std::string& path, const std::string& text) {
    // Binary mode keeps line ends as they are in the text on each platform. A failed open leaves
    // the stream in a failed state, so the check after the write catches that too.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out) throw std::runtime_error("cannot write " + path);
}

}  // namespace

int main(int argc, char** argv) {
    constexpr char kUsage[] =
        "usage: aac-syntax-gen TEMPLATE TABLES OUT_VTL OUT_CPP\n"
        "  completes the AAC syntax text TEMPLATE with the codebooks and band tables of TABLES\n";
    if (argc == 2 && std::string(argv[1]) == "--help") {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (argc != 5) {
        std::fputs(kUsage, stderr);
        return 1;
    }
    try {
        std::ifstream in(argv[1], std::ios::binary);
        if (!in) throw std::runtime_error(std::string("cannot read ") + argv[1]);
        const std::string templ{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        const Tables tables = readTables(argv[2]);

        const std::string marker = "@AAC_TABLES@";
        const std::size_t at = templ.find(marker);
        // The second search starts one past the first hit, so a repeated marker is refused rather
        // than left in the output.
        if (at == std::string::npos || templ.find(marker, at + 1) != std::string::npos)
            throw std::runtime_error("the template needs the marker line exactly once");
        const std::size_t lineStart = templ.rfind('\n', at) + 1;  // npos + 1 is 0
        const std::size_t lineEnd = templ.find('\n', at);
        // The marker itself is not blank, so this search finds a position at or before it. For a
        // marker line indented by two spaces the indent is those two spaces, and each generated
        // line starts with it.
        const std::size_t indentEnd = templ.find_first_not_of(" \t", lineStart);
        const std::string indent = templ.substr(lineStart, indentEnd - lineStart);
        // The whole marker line goes, including its newline, since the generated text ends with
        // one of its own. If the marker is on a last line without a newline, nothing follows.
        const std::string text = templ.substr(0, lineStart) + tablesText(tables, indent) +
                                 (lineEnd == std::string::npos ? "" : templ.substr(lineEnd + 1));

        // Both files are written from the same text, and only after the template and tables have
        // passed their checks, so bad input leaves earlier outputs untouched.
        writeFile(argv[3], text);
        // The generated function subtracts 1 from sizeof because the array also holds the
        // terminating null, which is not part of the text.
        writeFile(
            argv[4],
            "// Generated by aac-syntax-gen from aac_syntax.vtl and aac-huffman-tables.txt.\n"
            "#include \"syntaxengine/AacSyntax.h\"\n\n"
            "namespace kel::syntaxengine {\n\nnamespace {\n\nconstexpr char kAacSyntax[] =\n" +
                cppLiteral(text) +
                ";\n\n}  // namespace\n\nstd::string_view aacSyntaxText() {\n"
                "    return {kAacSyntax, sizeof kAacSyntax - 1};\n}\n\n}  // namespace kel::syntaxengine\n");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "aac-syntax-gen: %s\n", e.what());
        return 1;
    }
    return 0;
}
