/*
 * Loads documents by three routes and compares the results: the svgframe dump command, an Engine
 * that feeds bytes to a context through messages, and CSvgPlayer or a bare callback standing in
 * for a host. Good documents are judged by their text dump, their node tree or the sizes they
 * report, bad ones by status code and by an error text that begins with "Parser". At message level
 * the order is PARSE_BEGIN, PARSE_DATA, PARSE_END, with one SvgParseRequest carrying bytes in and
 * error text out. The gzip helper gives the same routes compressed input, whole, truncated or
 * oversized.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "SvgArena.h"
#include "SvgContext.h"
#include "SvgDump.h"
#include "SvgInstance.h"
#include "SvgNode.h"
#include "SvgParser.h"
#include "SvgTestEngine.h"
#include "base/Process.h"
#include "svg/SvgPlayer.h"

namespace kel::svg {
namespace {

namespace fs = std::filesystem;

// A new .svg placed here is picked up by the fixture test and needs a .dump of the same stem
// beside it.
const fs::path kTrees = fs::path(SVG_TEST_DATA) / "tree";

// Binary mode keeps line endings as stored, so dumps compare byte for byte. A file that cannot be
// opened gives an empty string and no failure here; a missing .dump therefore shows up later as a
// mismatch.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Packs the whole input with a single deflate call, so the output buffer has to be large enough
// from the start.
std::string gzip(const std::string& plain) {
    z_stream z{};
    // Window bits of 31 are 15 for the 32 KB window plus 16, which makes zlib write a gzip header
    // and trailer instead of its own wrapper.
    EXPECT_EQ(deflateInit2(&z, 9, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY), Z_OK);
    // deflateBound is asked after deflateInit2 because the bound depends on the chosen settings.
    // With that much room one Z_FINISH call can reach Z_STREAM_END.
    std::string out(deflateBound(&z, plain.size()) + 32, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.data()));
    z.avail_in = static_cast<uInt>(plain.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    // Without the trim, the unused zero bytes would follow the gzip trailer and be fed to the
    // parser as input.
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// Directory order is unspecified; passing the paths through a set sorts them, so failures are
// reported in the same order on each run.
std::vector<fs::path> fixtures() {
    std::set<fs::path> files;
    for (const auto& entry : fs::directory_iterator(kTrees))
        if (entry.path().extension() == ".svg") files.insert(entry.path());
    return {files.begin(), files.end()};
}

// The committed dump is the single reference: the command's output and all eight in-process loads
// of a fixture must equal it, so tree building cannot depend on where the input was split.
TEST(SvgParser, FixturesDumpAsCommittedInEveryChunkingAndCompressed) {
    const auto files = fixtures();
    // An empty or wrong directory would otherwise let the loop below pass without checking
    // anything.
    ASSERT_GE(files.size(), 20u);
    for (const fs::path& file : files) {
        const std::string expected = readFile(fs::path(file).replace_extension(".dump"));
        auto run =
            base::Process::start({std::string(KEL_BINARY_DIR) + "/bin/svgframe", "--dump", file.string()},
                                 base::CaptureOutput::Yes);
        EXPECT_EQ(run->wait(), 0) << file;
        EXPECT_EQ(run->standardOutput(), expected) << file;
        const std::string plain = readFile(file), packed = gzip(plain);
        // Chunks of one byte put a boundary inside each tag, entity and multi-byte character; 7
        // and 64 move the boundaries to other places.
        for (std::size_t chunk : {std::size_t{0}, std::size_t{1}, std::size_t{7}, std::size_t{64}}) {
            Engine engine;
            ASSERT_EQ(engine.load(plain, chunk), SVG_OK) << file << " in chunks of " << chunk;
            EXPECT_EQ(engine.dump(), expected) << file << " in chunks of " << chunk;
            Engine compressed;
            // Here the chunks cut the packed bytes, so the splits fall inside the gzip header and
            // the deflate stream, not at known places in the text.
            ASSERT_EQ(compressed.load(packed, chunk), SVG_OK) << file << " compressed, chunks of " << chunk;
            EXPECT_EQ(compressed.dump(), expected) << file << " compressed, chunks of " << chunk;
        }
    }
}

TEST(SvgParser, TreeShapes) {
    Engine engine;
    ASSERT_EQ(engine.load(readFile(kTrees / "extras300.svg")), SVG_OK);
    SvgNode* g = svgDocumentRoot(engine.document())->firstChild;
    // The extras count stops exactly at the cap, and the same node also carries the
    // unknown-attribute flag.
    EXPECT_EQ(svgNodeExtraCount(g), kSvgMaxExtras);
    EXPECT_TRUE(g->flags & kNodeUnknownAttribute);

    // The remaining checks use a second document in the same engine; node pointers taken from the
    // first are not touched after this.
    ASSERT_EQ(engine.load("<svg><textArea>one<tbreak/>two<tbreak/>three</textArea></svg>"), SVG_OK);
    SvgNode* area = svgDocumentRoot(engine.document())->firstChild;
    // The text of an area is its runs joined in order, and a tbreak between them adds no
    // character.
    EXPECT_EQ(std::u16string(svgNodeGetText(area)), u"onetwothree");
    ASSERT_TRUE(svgNodeSetText(area, u"new"));
    EXPECT_EQ(std::u16string(svgNodeGetText(area)), u"new");
    // Setting text keeps the three text nodes: the first run receives the whole string and the
    // later ones become empty, giving "new", "", "". The string pointer of a text node is read
    // from slot 0.
    std::vector<std::u16string> runs;
    for (SvgNode* n = area->firstChild; n != nullptr; n = n->nextSibling)
        if (n->kind == kSvgTextKind) runs.emplace_back(reinterpret_cast<const SvgChar*>(n->slots()[0]));
    EXPECT_EQ(runs, (std::vector<std::u16string>{u"new", u"", u""}));

    SvgNode* root = svgDocumentRoot(engine.document());
    EXPECT_EQ(svgNodeGetAttr(root, 133), nullptr);  // rx
    SvgSlot* added = svgNodeAddAttr(root, 133);
    ASSERT_NE(added, nullptr);
    // Adding an attribute that is already present returns the existing slot, so no duplicate is
    // made.
    EXPECT_EQ(svgNodeAddAttr(root, 133), added);
    // The first argument is the node tested and the second its supposed ancestor; swapping them
    // changes the answer, as the next check shows.
    EXPECT_TRUE(svgNodeIsDescendant(area->firstChild, root));
    EXPECT_FALSE(svgNodeIsDescendant(root, area));
}

// With no attributes the size is 320 by 240, and a percentage is taken of that: 50% of 320 is 160.
// One inch and 72 points both come to 90 units. 99.5 rounds to 100; a height of 0.4 gives 240 as
// if absent, yet a width of exactly 0 makes both sides 1. The word auto counts as absent.
TEST(SvgParser, DocumentSizes) {
    struct Case {
        const char* attributes;
        std::int32_t width, height;
    } cases[] = {
        {"width='99.5' height='0.4'", 100, 240},
        {"width='50%'", 160, 240},
        {"", 320, 240},
        {"width='200' height='100'", 200, 100},
        {"width='1in' height='72pt'", 90, 90},
        {"width='0'", 1, 1},
        {"width='auto' height='10'", 320, 10},
    };
    for (const Case& c : cases) {
        Engine engine;
        ASSERT_EQ(engine.load(std::string("<svg ") + c.attributes + "/>"), SVG_OK) << c.attributes;
        SvgSizeParam size{};
        EXPECT_EQ(svgSendMessage(engine.context(), SVG_MSG_GET_SIZE, &size), SVG_OK);
        EXPECT_EQ(size.width, c.width) << c.attributes;
        EXPECT_EQ(size.height, c.height) << c.attributes;
    }
}

TEST(SvgParser, MessagesOverTheDocument) {
    Engine engine;
    // Read before loading, because the load gives this value to the document as its generation and
    // then moves the counter on.
    const std::uint16_t generation = engine.context()->documentCounter;
    ASSERT_EQ(engine.load("<svg zoomAndPan='disable' playbackOrder='forwardOnly' snapshotTime='1.5'/>", 5),
              SVG_OK);
    EXPECT_EQ(engine.document()->generation, generation);
    EXPECT_EQ(engine.request().zoomAndPan, 0);
    std::int32_t word = -1;
    EXPECT_EQ(svgSendMessage(engine.context(), SVG_MSG_GET_SNAPSHOT_TIME, &word), SVG_OK);
    // Times are in milliseconds, so a snapshotTime of 1.5 seconds reads back as 1500.
    EXPECT_EQ(word, 1500);
    SvgAdvanceParam advance{250, 0, 0};
    EXPECT_EQ(svgSendMessage(engine.context(), SVG_MSG_ADVANCE, &advance), SVG_OK);
    EXPECT_EQ(advance.timeReached, 250);
    // Seeking backwards still answers SVG_OK, but under forwardOnly the time stays at the 250 that
    // the advance reached.
    SvgTimeParam back{100};
    EXPECT_EQ(svgSendMessage(engine.context(), SVG_MSG_SET_TIME, &back), SVG_OK);
    EXPECT_EQ(engine.document()->time, 250);  // forwardOnly
    EXPECT_EQ(svgSendMessage(engine.context(), SVG_MSG_GET_TIMELINE_STATE, &word), SVG_OK);
    EXPECT_EQ(word, 0);
    // The handle travels as an integer wide enough for a pointer and is cast back to reach the
    // document behind it.
    std::uintptr_t handle = 0;
    EXPECT_EQ(svgSendMessage(engine.context(), SVG_MSG_GET_DOCUMENT_HANDLE, &handle), SVG_OK);
    EXPECT_EQ(reinterpret_cast<SvgDocumentHandle*>(handle)->document, engine.document());
    EXPECT_EQ(svgSendMessage(engine.context(), SVG_MSG_CLOSE_DOCUMENT, nullptr), SVG_OK);
    // Once closed, a size query is refused with its own status.
    EXPECT_EQ(svgSendMessage(engine.context(), SVG_MSG_GET_SIZE, &word), SVG_ERR_NO_DOCUMENT);

    // The counter wraps to 0 after 1000.
    engine.context()->documentCounter = 1000;
    // The document takes the counter before it steps, so 1000 is still a usable generation; only
    // the next value becomes 0 instead of 1001.
    ASSERT_EQ(engine.load("<svg/>"), SVG_OK);
    EXPECT_EQ(engine.document()->generation, 1000);
    EXPECT_EQ(engine.context()->documentCounter, 0);
}

// After the first parse error, later messages repeat that status whatever bytes they bring, and
// PARSE_END then closes the document.
TEST(SvgParser, ErrorsStickAndCloseTheDocument) {
    Engine engine;
    SvgParseRequest& request = engine.request();
    request = SvgParseRequest{};
    ASSERT_EQ(svgSendMessage(engine.context(), SVG_MSG_PARSE_BEGIN, &request), SVG_OK);
    const char bad[] = "<svg><g></svg>";
    request.data = reinterpret_cast<const std::uint8_t*>(bad);
    // Leaves out the terminating NUL, which would otherwise be parsed as a byte of the document.
    request.length = sizeof bad - 1;
    EXPECT_EQ(svgSendMessage(engine.context(), SVG_MSG_PARSE_DATA, &request), SVG_ERR_PARSE);
    const char good[] = "<svg/>";
    request.data = reinterpret_cast<const std::uint8_t*>(good);
    request.length = sizeof good - 1;
    // These bytes are well formed by themselves; the answer still comes from the earlier failure.
    EXPECT_EQ(svgSendMessage(engine.context(), SVG_MSG_PARSE_DATA, &request), SVG_ERR_PARSE);
    EXPECT_EQ(svgSendMessage(engine.context(), SVG_MSG_PARSE_END, &request), SVG_ERR_PARSE);
    // rfind with position 0 matches only at the start, so it serves as a prefix test and leaves
    // the rest of the message free to vary.
    EXPECT_EQ(std::string(request.errorText).rfind("Parser INVALID_ELEMENT", 0), 0u) << request.errorText;
    EXPECT_EQ(engine.document(), nullptr);

    // Well-formed XML, but its outermost element is g; an svg nested inside does not count as the
    // root.
    EXPECT_EQ(engine.load("<?xml version='1.0'?><g><svg/></g>"), SVG_ERR_PARSE);
    EXPECT_STREQ(engine.request().errorText, "Parser, no root element parsed");
    // Twelve bytes are the ten of a plain gzip header and two of deflate data, so the stream ends
    // before the document does.
    EXPECT_EQ(engine.load(gzip("<svg/>").substr(0, 12)), SVG_ERR_PARSE);
    EXPECT_EQ(std::string(engine.request().errorText).rfind("Parser ", 0), 0u);
}

TEST(SvgParser, ACompressedDocumentInflatesNoFurtherThanTheLimit) {
    // A comment of n spaces compresses a thousandfold: a small file could inflate to gigabytes.
    auto packed = [](std::size_t spaces) {
        return gzip("<svg xmlns='http://www.w3.org/2000/svg'><!--" + std::string(spaces, ' ') + "--></svg>");
    };
    const std::uint64_t limit = 1u << 20;
    struct Case {
        const char* what;
        std::size_t spaces;
        SvgStatus status;
    };
    // The markup around the spaces adds 53 bytes, so a margin of 1000 puts the whole document
    // clearly on one side of the limit, not just the comment.
    const Case cases[] = {
        {"within the limit", limit - 1000, SVG_OK},
        {"past the limit", limit + 1000, SVG_ERR_NO_MEMORY},
        {"far past the limit", 8 * limit, SVG_ERR_NO_MEMORY},
    };
    for (const Case& c : cases) {
        const std::string bytes = packed(c.spaces);
        Engine engine;
        SvgParseRequest& request = engine.request();
        request = SvgParseRequest{};
        ASSERT_EQ(svgSendMessage(engine.context(), SVG_MSG_PARSE_BEGIN, &request), SVG_OK);
        // PARSE_BEGIN has already created the document and its parser, so the limit can be lowered
        // before the first byte is inflated. The default is checked first, then replaced by 1 MiB
        // to keep the test small.
        SvgParser* parser = engine.document()->parser;
        EXPECT_EQ(parser->inflatedLimit, kSvgMaxInflated);
        parser->inflatedLimit = limit;
        request.data = reinterpret_cast<const std::uint8_t*>(bytes.data());
        request.length = static_cast<std::uint32_t>(bytes.size());
        const SvgStatus status = svgSendMessage(engine.context(), SVG_MSG_PARSE_DATA, &request);
        // Inflated no further than the limit and the window that crossed it.
        ASSERT_EQ(engine.document()->parser, parser);
        EXPECT_LE(parser->inflated, limit + kSvgInflateWindow) << c.what;
        // Sent even after failed data: a failed PARSE_DATA leaves the document and parser in
        // place, which the checks above rely on, and this message is what closes them.
        const SvgStatus end = svgSendMessage(engine.context(), SVG_MSG_PARSE_END, &request);
        // The first failure decides: the data status when that failed, otherwise whatever the end
        // message reported.
        EXPECT_EQ(status == SVG_OK ? end : status, c.status) << c.what;
        EXPECT_EQ(engine.document() != nullptr, c.status == SVG_OK) << c.what;
    }
}

TEST(SvgParser, BrokenDocumentsFailLoadingWithTheParsersText) {
    // Most entries break one XML rule each, such as a mismatched tag, a repeated attribute or a
    // second root. The last is a gzip header with a body that is no deflate stream; its length is
    // given explicitly because the header holds zero bytes, at which a plain C string would end.
    const std::string broken[] = {
        "",
        "<svg",
        "<svg><rect></svg>",
        "<svg a='1' a='2'/>",
        "<svg>&undefined;</svg>",
        "<svg/><svg/>",
        "<svg width='1 />",
        std::string("<svg>\x01</svg>"),
        "<svg>]]></svg>",
        "<svg><!-- -- --></svg>",
        std::string("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03garbage", 18),
    };
    // One player takes all the documents in turn, so a failed load must leave it able to accept
    // the next.
    CSvgPlayer player;
    for (const std::string& document : broken) {
        EXPECT_FALSE(player.LoadFromMemory(reinterpret_cast<const std::uint8_t*>(document.data()),
                                           document.size(), 0, 320, 240))
            << document;
        EXPECT_EQ(player.errorText().rfind("Parser", 0), 0u) << document << ": " << player.errorText();
    }
    const std::string noRoot = "<doc><g/></doc>";
    EXPECT_FALSE(player.LoadFromMemory(reinterpret_cast<const std::uint8_t*>(noRoot.data()), noRoot.size(), 0,
                                       320, 240));
    EXPECT_EQ(player.errorText(), "Parser, no root element parsed");

    const fs::path notWf =
        fs::path(KEL_SOURCE_DIR) / "build/cache/xml-conformance/package/xmlconf/xmltest/not-wf/sa";
    // Skipping ends the test here, but the inline documents above have been checked by then.
    if (!fs::exists(notWf)) GTEST_SKIP() << "scripts/setup unpacks the XML conformance suite";
    int files = 0;
    for (const auto& entry : fs::directory_iterator(notWf)) {
        if (entry.path().extension() != ".xml") continue;
        const std::string document = readFile(entry.path());
        EXPECT_FALSE(player.LoadFromMemory(reinterpret_cast<const std::uint8_t*>(document.data()),
                                           document.size(), 0, 320, 240))
            << entry.path();
        EXPECT_EQ(player.errorText().rfind("Parser", 0), 0u) << entry.path() << ": " << player.errorText();
        ++files;
    }
    // Guards against a partly unpacked suite, where the loop would pass on few files or none.
    EXPECT_GT(files, 150);
}

TEST(SvgParser, OverTheMemoryCapEverythingIsFreed) {
    std::string document = "<svg>";
    // 256 KiB shared among 20000 rects leaves about 13 bytes for each, far too little for a node
    // with an id and two attributes, so the cap is certain to be reached during parsing.
    for (int i = 0; i < 20000; ++i) document += "<rect id='r" + std::to_string(i) + "' x='1 2' width='3'/>";
    document += "</svg>";
    {
        Engine engine(256 * 1024);
        EXPECT_EQ(engine.load(document, 3200), SVG_ERR_NO_MEMORY);
        EXPECT_EQ(engine.document(), nullptr);
    }
    SvgPlayerSettings settings;
    settings.maxHeapBytes = 256 * 1024;
    CSvgPlayer player(settings);
    EXPECT_FALSE(player.LoadFromMemory(reinterpret_cast<const std::uint8_t*>(document.data()),
                                       document.size(), 0, 320, 240));
    // The same document loads under default settings, which shows that the refusal came from the
    // cap and not from the content.
    CSvgPlayer roomy;
    EXPECT_TRUE(roomy.LoadFromMemory(reinterpret_cast<const std::uint8_t*>(document.data()), document.size(),
                                     0, 320, 240))
        << roomy.errorText();
}

TEST(SvgParser, DeepNestingLoadsOrFailsCleanly) {
    // A depth of 1000 must load. At 100000 either outcome is accepted, but the call has to return,
    // and a refusal must carry parser text; recursion over that many levels could exhaust the
    // stack.
    for (int depth : {1000, 100000}) {
        std::string document = "<svg>";
        for (int i = 0; i < depth; ++i) document += "<g>";
        for (int i = 0; i < depth; ++i) document += "</g>";
        document += "</svg>";
        CSvgPlayer player;
        const bool loaded = player.LoadFromMemory(reinterpret_cast<const std::uint8_t*>(document.data()),
                                                  document.size(), 0, 320, 240);
        if (!loaded) {
            EXPECT_EQ(player.errorText().rfind("Parser", 0), 0u) << player.errorText();
        }
        if (depth == 1000) {
            EXPECT_TRUE(loaded);
        }
    }
}

// The engine's notifications for a document loaded through the host interface.
struct ParserHost {
    std::string document;
    std::uint32_t frameBufferSize = 0;
    SvgDocumentInfo info{};
    std::int32_t duration = -100;
    // Holds the engine's request to go on until the test's loop runs it; an empty function means
    // nothing is pending.
    SvgContinuation next{};
    std::int32_t last = -1;
    std::vector<std::uint8_t> arena = std::vector<std::uint8_t>(256000);

    // Static because the configuration takes a plain function pointer; the host object comes back
    // through the user pointer.
    static void callback(std::int32_t type, void* user, void* data) {
        auto* host = static_cast<ParserHost*>(user);
        host->last = type;
        switch (type) {
            // A question, not a report: the answer is written back through data.
            case SVG_NOTIFY_DOCUMENT_LENGTH:
                *static_cast<std::uint32_t*>(data) = static_cast<std::uint32_t>(host->document.size());
                break;
            // Copies the requested range and only stores the continuation. Calling it here would
            // nest each parsing step inside the callback of the one before.
            case SVG_NOTIFY_DATA_REQUEST: {
                auto* feed = static_cast<SvgFeed*>(data);
                std::memcpy(feed->data, host->document.data() + feed->offset, feed->chunk);
                host->next = feed->continuation;
                break;
            }
            case SVG_NOTIFY_FRAME_BUFFER_SIZE:
                host->frameBufferSize = *static_cast<std::uint32_t*>(data);
                break;
            case SVG_NOTIFY_DOCUMENT_INFO:
                host->info = *static_cast<SvgDocumentInfo*>(data);
                break;
            // Other notifications leave a trace only in last, which is how the test sees
            // SVG_NOTIFY_READY.
            default:
                break;
        }
    }
};

TEST(SvgParser, TheHostHearsSizeTitleAndFrameBuffer) {
    ParserHost host;
    host.document =
        "<svg xmlns='http://www.w3.org/2000/svg' width='200' height='100'><title>Caf\xC3\xA9</title>";
    host.document += std::string(5000, ' ') + "</svg>";
    SvgConfig config{};
    config.callback = ParserHost::callback;
    config.user = &host;
    // The engine works inside this buffer, so the host must outlive the instance.
    config.arenaBlock = host.arena.data();
    config.arenaSize = static_cast<std::uint32_t>(host.arena.size());
    config.frameWidth = 320;
    config.frameHeight = 240;
    config.resolution = 90;
    config.heapGrow = [](void*, std::size_t bytes) { return std::malloc(bytes); };
    config.heapRelease = [](void*, void* block) { std::free(block); };
    SvgInstance* instance = svgCreate(&config);
    ASSERT_NE(instance, nullptr);
    // Starts from whatever svgCreate notified last, and runs one continuation per turn until the
    // engine stops asking for data.
    while (host.last == SVG_NOTIFY_DATA_REQUEST && host.next.function != nullptr) {
        SvgContinuation go = host.next;
        // Cleared before the call because the call may store the next continuation here; clearing
        // afterwards would lose it.
        host.next = {};
        go.function(go.argument);
    }
    EXPECT_EQ(host.last, SVG_NOTIFY_READY);
    // 200 by 100 pixels at 4 bytes each: the buffer follows the document's size, not the 320 by
    // 240 frame in the configuration.
    EXPECT_EQ(host.frameBufferSize, 80000u);
    EXPECT_EQ(host.info.width, 200);
    EXPECT_EQ(host.info.height, 100);
    // The title reaches the host as UTF-8, with the two bytes of the accented letter intact.
    EXPECT_STREQ(host.info.title, "Caf\xC3\xA9");
    svgDestroy(instance);

    CSvgPlayer player;
    EXPECT_TRUE(player.LoadFromMemory(reinterpret_cast<const std::uint8_t*>(host.document.data()),
                                      host.document.size(), 0, 320, 240));
    EXPECT_EQ(player.duration(), 100);
    EXPECT_EQ(player.width(), 200);
}

}  // namespace
}  // namespace kel::svg
