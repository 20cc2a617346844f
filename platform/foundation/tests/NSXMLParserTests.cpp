/*
 * Runs NSXMLParser over small documents and checks what its delegate hears, in order, as well as
 * what the parser reports afterwards. Recorder turns every callback into one line of text, so each
 * test compares a whole run with a single expected vector. The parse helper builds the parser,
 * attaches a Recorder and sets its options before calling parse(), then keeps both objects so the
 * error and line number can be read afterwards. PieceRecorder keeps text exactly as the parser
 * splits it. Later tests cover malformed input, aborts, encodings, document-type subsets, nesting
 * depth and document length.
 */
#include "platform/foundation/NSXMLParser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Writes every event as one line, so a test compares the whole story at once.
class Recorder : public NSXMLParserDelegate {
public:
    // One entry per callback, in the order the parser made them, except that consecutive text
    // callbacks are merged into one "text:" entry.
    std::vector<std::string> events;
    // When an element with this name starts, the recorder calls abortParsing from inside the start
    // callback.
    std::string abortAtElement;
    // Holds the last error handed to the delegate, so tests can check it is the same object the
    // parser returns from parserError().
    NSErrorPtr reportedError;

    void parserDidStartDocument(NSXMLParser&) override { events.push_back("start"); }
    void parserDidEndDocument(NSXMLParser&) override { events.push_back("end"); }
    void parserDidStartElement(NSXMLParser& parser, const std::string& name, const std::string& uri, const std::string& qName,
                               const std::map<std::string, std::string>& attributes) override {
        std::string line = "<" + name;
        // The URI part appears only when namespace processing fills in uri, which gives "<VAST
        // {urn:v}VAST>" in the prefixed test.
        if (!uri.empty()) line += " {" + uri + "}" + qName;
        for (const auto& [key, value] : attributes) line += " " + key + "=" + value;
        events.push_back(line + "> @" + std::to_string(parser.lineNumber()));
        // The abort happens inside the callback and after this element's line is recorded, so the
        // aborted element still shows up in events.
        if (name == abortAtElement) parser.abortParsing();
    }
    void parserDidEndElement(NSXMLParser&, const std::string& name, const std::string&, const std::string&) override {
        events.push_back("</" + name + ">");
    }
    void parserFoundCharacters(NSXMLParser&, const std::string& text) override {
        // rfind with position 0 is a prefix test. Merging means "a &amp; b" is recorded as "text:a
        // & b", even though the parser delivers it as the three pieces shown in the pieces test.
        if (!events.empty() && events.back().rfind("text:", 0) == 0) {
            events.back() += text;
        } else {
            events.push_back("text:" + text);
        }
    }
    // CDATA gets an entry of its own, so its raw text stays separate from the text around it.
    void parserFoundCDATA(NSXMLParser&, const NSData& block) override {
        events.push_back("cdata:" + std::string(block.stringView()));
    }
    void parserParseErrorOccurred(NSXMLParser&, const NSErrorPtr& error) override { reportedError = error; }
};

// Keeps the parser alive after parse() returns, so parserError() and lineNumber() can still be
// read.
struct Parse {
    std::shared_ptr<NSXMLParser> parser;
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
    bool ok = false;
};

// abortAt names the element that makes the recorder abort; namespaces turns on namespace
// processing. Both are set before parse(), which is the only call that reads them.
Parse parse(const std::string& document, const std::string& abortAt = "", bool namespaces = false) {
    Parse result;
    result.parser = std::make_shared<NSXMLParser>(NSData::dataWithString(document));
    result.parser->setDelegate(result.recorder);
    result.parser->setShouldProcessNamespaces(namespaces);
    result.recorder->abortAtElement = abortAt;
    // parse() returns false on any malformed input and on a delegate abort.
    result.ok = result.parser->parse();
    return result;
}

TEST(NSXMLParserTests, ReportsElementsAttributesTextAndCDATAInOrder) {
    // Entities in text are decoded, but the CDATA section keeps "<x>&y" unparsed.
    Parse p = parse("<?xml version=\"1.0\"?>\n<VAST version=\"2.0\">\n<Ad id=\"7\">a &amp; b<![CDATA[<x>&y]]></Ad></VAST>");
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(p.parser->parserError(), nullptr);
    // The newline after the VAST start tag is reported as text. No text is heard before the root
    // or between </Ad> and </VAST>, because none is expected there.
    std::vector<std::string> expected = {"start", "<VAST version=2.0> @2", "text:\n", "<Ad id=7> @3", "text:a & b",
                                         "cdata:<x>&y", "</Ad>", "</VAST>", "end"};
    EXPECT_EQ(p.recorder->events, expected);
}

TEST(NSXMLParserTests, PrefixedNamesStandAsWrittenUnlessNamespacesAreProcessed) {
    const std::string document = "<v:VAST xmlns:v=\"urn:v\"><v:Ad/></v:VAST>";
    Parse plain = parse(document);
    ASSERT_TRUE(plain.ok);
    // Without namespace processing the prefix stays in the name, and xmlns:v is reported as an
    // ordinary attribute.
    EXPECT_EQ(plain.recorder->events[1], "<v:VAST xmlns:v=urn:v> @1");
    Parse processed = parse(document, "", true);
    ASSERT_TRUE(processed.ok);
    EXPECT_EQ(processed.recorder->events[1], "<VAST {urn:v}VAST> @1");
    // Index 3 follows start, VAST and Ad. The empty element v:Ad ends with its prefix removed.
    EXPECT_EQ(processed.recorder->events[3], "</Ad>");
}

TEST(NSXMLParserTests, MalformedDocumentsFailWithCodeAndLine) {
    struct Case {
        const char* document;
        long code;
        long line;
    };
    const Case cases[] = {
        {"<a>\n<b></a>", NSXMLParserTagNameMismatchError, 2},
        {"", NSXMLParserEmptyDocumentError, 1},
        {"<a>\n\n<b x=\"1\" x=\"2\"/></a>", NSXMLParserAttributeRedefinedError, 3},
        {"<a>&nope;</a>", NSXMLParserUndeclaredEntityError, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.document);
        Parse p = parse(c.document);
        EXPECT_FALSE(p.ok);
        ASSERT_NE(p.parser->parserError(), nullptr);
        // The delegate receives the very error object the parser stores, not a copy with different
        // contents.
        EXPECT_EQ(p.parser->parserError(), p.recorder->reportedError);
        EXPECT_EQ(p.parser->parserError()->domain(), NSXMLParserErrorDomain);
        EXPECT_EQ(p.parser->parserError()->code(), c.code);
        // The line number is also carried in the error's userInfo, under this key.
        EXPECT_EQ(p.parser->parserError()->userInfoValue("NSXMLParserErrorLineNumber").integerValue(), c.line);
        // A failed parse never reports the end of the document.
        EXPECT_EQ(p.recorder->events.back() == "end", false);
    }
}

TEST(NSXMLParserTests, AbortFromTheDelegateStopsAtOnce) {
    // The abort happens at b, so c is never started and no element ends.
    Parse p = parse("<a><b/><c/></a>", "b");
    EXPECT_FALSE(p.ok);
    ASSERT_NE(p.parser->parserError(), nullptr);
    EXPECT_EQ(p.parser->parserError()->code(), NSXMLParserDelegateAbortedParseError);
    // The delegate hears of the abort as of any error.
    EXPECT_EQ(p.recorder->reportedError, p.parser->parserError());
    // Nothing follows the aborted element: no end tags, no end of document.
    std::vector<std::string> expected = {"start", "<a> @1", "<b> @1"};
    EXPECT_EQ(p.recorder->events, expected);
    // Calling parse() again on the aborted parser also returns false.
    EXPECT_FALSE(p.parser->parse());
}

TEST(NSXMLParserTests, DeclaredLatin1IsReportedAsUTF8) {
    // The single byte after "caf" is a Latin-1 letter. Under the declared encoding it reaches the
    // delegate as the two-byte UTF-8 sequence checked below.
    Parse p = parse("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>caf\xe9</a>");
    ASSERT_TRUE(p.ok);
    // Index 2 follows start and <a>.
    EXPECT_EQ(p.recorder->events[2], "text:caf\xc3\xa9");
}

// Keeps every piece of text as it came, and takes no CDATA of its own.
class PieceRecorder : public NSXMLParserDelegate {
public:
    // Each callback is its own entry, never merged, so the tests see exactly how the parser splits
    // text.
    std::vector<std::string> pieces;
    NSErrorPtr reportedError;
    void parserFoundCharacters(NSXMLParser&, const std::string& text) override { pieces.push_back(text); }
    void parserParseErrorOccurred(NSXMLParser&, const NSErrorPtr& error) override { reportedError = error; }
};

struct PieceParse {
    std::shared_ptr<PieceRecorder> recorder = std::make_shared<PieceRecorder>();
    bool ok = false;
};

PieceParse parsePieces(const std::string& document) {
    PieceParse result;
    // The parser is local to this helper; only the delegate survives in the result, through its
    // shared_ptr.
    auto parser = NSXMLParser::initWithData(NSData::dataWithString(document));
    parser->setDelegate(result.recorder);
    result.ok = parser->parse();
    return result;
}

TEST(NSXMLParserTests, TextArrivesInPiecesWithEachReferenceApart) {
    struct Case {
        const char* document;
        std::vector<std::string> pieces;
    } cases[] = {
        {"<a>a?x=1&amp;y=2</a>", {"a?x=1", "&", "y=2"}},
        {"<a>p&#65;q</a>", {"p", "A", "q"}},
        {"<a>one\ntwo</a>", {"one", "\n", "two"}},
        // Without a CDATA method of its own the delegate hears the section as one piece.
        {"<a>x<![CDATA[http://h/p?a=1&b=<2>]]>y</a>", {"x", "http://h/p?a=1&b=<2>", "y"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.document);
        PieceParse p = parsePieces(c.document);
        EXPECT_TRUE(p.ok);
        EXPECT_EQ(p.recorder->pieces, c.pieces);
    }
}

// A document type may name its DTD, which is never fetched; what its internal subset holds that
// would expand is refused where it is met, before anything declared is used, and the error names
// it; the rest of a subset parses.
std::string entityVAST() {
    // A 50,000-byte entity referenced 1,900 times, one reference a line: about 95 MB of text
    // from a document of 1 MB, were it read.
    std::string document = "<?xml version=\"1.0\"?>\n<!DOCTYPE VAST [<!ENTITY p \"" + std::string(50000, 'x') + "\">]>\n";
    document += "<VAST version=\"2.0\"><Ad id=\"1\"><InLine><AdTitle>\n";
    // 1900 references at 50,000 bytes each come to 95,000,000 bytes of text if expanded.
    for (int i = 0; i < 1900; ++i) document += "&p;\n";
    document += "</AdTitle></InLine></Ad></VAST>";
    // Pads the document with a comment until it is exactly 1042329 bytes long. The 7 covers the
    // four bytes of "<!--" and the three of "-->".
    document += "<!--" + std::string(1042329 - document.size() - 7, ' ') + "-->";
    return document;
}

// l0 is 15 bytes, and each of l1 to l9 holds ten references to the level below. So &l9; would
// expand to 10^9 copies of l0, which is 15,000,000,000 bytes.
std::string billionLaughs() {
    std::string laughs = "<!DOCTYPE a [<!ENTITY l0 \"lollollollollol\">";
    for (int level = 1; level <= 9; ++level) {
        std::string previous = "&l" + std::to_string(level - 1) + ";";
        std::string value;
        for (int i = 0; i < 10; ++i) value += previous;
        laughs += "<!ENTITY l" + std::to_string(level) + " \"" + value + "\">";
    }
    return laughs + "]><a>&l9;</a>";
}

// Declares count CDATA #IMPLIED attributes named b0 to b(count-1) for the element a. 256 of them
// parse; 257 are refused, with b256 named as the last.
std::string manyAttributes(int count) {
    std::string document = "<!DOCTYPE a [<!ATTLIST a";
    for (int i = 0; i < count; ++i) document += " b" + std::to_string(i) + " CDATA #IMPLIED";
    return document + ">]><a/>";
}

TEST(NSXMLParserTests, ADocumentTypeParsesAndOnlyWhatWouldExpandIsRefused) {
    struct Case {
        const char* name;
        std::string document;
        // Empty: the document parses, and its root element is heard as `root` says (or however,
        // when that is empty). Otherwise what the error names.
        std::string refused;
        // When set, this is the exact Recorder line expected for the root element.
        std::string root = "";
    };
    // The suffix every refusal message ends with for documents whose document type is named a.
    const std::string subsetOfA = " in the internal subset of the document type \"a\"";
    const Case cases[] = {
        {"a property list",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
         "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n<plist version=\"1.0\"><dict/></plist>",
         ""},
        {"XHTML",
         "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Strict//EN\" \"http://www.w3.org/TR/xhtml1/DTD/xhtml1-strict.dtd\">\n"
         "<html xmlns=\"http://www.w3.org/1999/xhtml\"><body><p>a &amp; b</p></body></html>",
         ""},
        {"SVG",
         "<?xml version=\"1.0\" standalone=\"no\"?>\n<!DOCTYPE svg PUBLIC \"-//W3C//DTD SVG 1.1//EN\" "
         "\"http://www.w3.org/Graphics/SVG/1.1/DTD/svg11.dtd\">\n<svg xmlns=\"http://www.w3.org/2000/svg\"/>",
         ""},
        {"an RSS feed", "<!DOCTYPE rss PUBLIC \"-//Netscape Communications//DTD RSS 0.91//EN\" \"rss-0.91.dtd\"><rss/>", ""},
        {"a bare name", "<!DOCTYPE a><a/>", ""},
        {"a system identifier on loopback", "<!DOCTYPE a SYSTEM \"http://127.0.0.1:1/a.dtd\"><a>t</a>", ""},
        // What declares nothing that expands parses, whatever it looks like inside.
        {"an empty internal subset", "<!-- c --><?pi x?><!DOCTYPE a []><a/>", ""},
        {"a subset with an identifier", "<!DOCTYPE a SYSTEM \"http://127.0.0.1:1/a.dtd\" [ ]><a/>", ""},
        {"an entity in a comment", "<!DOCTYPE a [<!-- <!ENTITY x \"y\"> %p; -->]><a/>", ""},
        {"an entity in a processing instruction", "<!DOCTYPE a [<?pi <!ENTITY x \"y\"> %p; ?>]><a/>", ""},
        {"elements", "<!DOCTYPE a [<!ELEMENT a (b|c)*><!ELEMENT b (#PCDATA)><!ELEMENT c ANY>]><a><b>t</b></a>", ""},
        {"an entity in a notation's identifier", "<!DOCTYPE a [<!NOTATION n SYSTEM \"<!ENTITY x 'y'>\">]><a/>", ""},
        {"attributes without defaults", "<!DOCTYPE a [<!ATTLIST a x CDATA #IMPLIED y (p|q) #REQUIRED id ID #IMPLIED>]><a y=\"p\"/>", "",
         "<a y=p> @1"},
        {"as many attributes as may be declared", manyAttributes(256), "", "<a> @1"},
        // What would expand is refused where it stands.
        {"an entity", "<!DOCTYPE a [<!ELEMENT a ANY><!ENTITY x \"y\">]><a>&x;</a>", "the entity \"x\"" + subsetOfA},
        {"an external entity", "<!DOCTYPE a [<!ENTITY x SYSTEM \"file:///etc/hostname\">]><a>[&x;]</a>", "the external entity \"x\"" + subsetOfA},
        {"an unparsed entity", "<!DOCTYPE a [<!NOTATION n SYSTEM \"n\"><!ENTITY x SYSTEM \"x\" NDATA n>]><a/>",
         "the external entity \"x\"" + subsetOfA},
        {"a parameter entity", "<!DOCTYPE a [<!-- c --><!ENTITY % p \"<!ELEMENT a ANY>\">]><a/>", "the parameter entity \"p\"" + subsetOfA},
        {"an external parameter entity", "<!DOCTYPE a [<!ENTITY % p SYSTEM \"http://127.0.0.1:1/p.dtd\"> %p;]><a/>",
         "the external parameter entity \"p\"" + subsetOfA},
        {"nested entities", billionLaughs(), "the entity \"l0\"" + subsetOfA},
        {"a megabyte of entity references", entityVAST(), "the entity \"p\" in the internal subset of the document type \"VAST\""},
        {"a parameter entity reference alone", "<!DOCTYPE a [%p;]><a>&x;</a>", "a reference to the parameter entity \"p\"" + subsetOfA},
        // expat would pass over the entity after the reference unheard.
        {"an entity after a parameter entity reference", "<!DOCTYPE a [%p;<!ENTITY x \"y\">]><a>&x;</a>",
         "a reference to the parameter entity \"p\"" + subsetOfA},
        {"a default value", "<!DOCTYPE a [<!ATTLIST a x CDATA #IMPLIED y CDATA \"lol\">]><a/>",
         "a default value of the attribute \"y\" of \"a\"" + subsetOfA},
        {"a fixed value", "<!DOCTYPE a [<!ATTLIST a x CDATA #FIXED \"lol\">]><a/>", "a default value of the attribute \"x\" of \"a\"" + subsetOfA},
        {"an enumerated default", "<!DOCTYPE a [<!ATTLIST a x (p|q) \"p\">]><a/>", "a default value of the attribute \"x\" of \"a\"" + subsetOfA},
        {"one attribute too many", manyAttributes(257), "more than 256 attributes, the last \"b256\" of \"a\"" + subsetOfA},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Parse p = parse(c.document);
        // An empty refused string means the case must parse.
        if (c.refused.empty()) {
            EXPECT_TRUE(p.ok) << (p.parser->parserError() ? p.parser->parserError()->description() : "");
            // At least start, the root element and end.
            ASSERT_GE(p.recorder->events.size(), 3u);
            EXPECT_EQ(p.recorder->events[1].front(), '<') << "the root element is heard";
            if (!c.root.empty()) {
                EXPECT_EQ(p.recorder->events[1], c.root);
            }
            EXPECT_EQ(p.recorder->events.back(), "end");
            continue;
        }
        // Refused cases must fail, and the checks below show where and how.
        EXPECT_FALSE(p.ok);
        // Not an element, not a byte of text: the parse ended inside the document type.
        EXPECT_EQ(p.recorder->events, std::vector<std::string>{"start"});
        EXPECT_LE(p.parser->lineNumber(), 2);
        ASSERT_NE(p.parser->parserError(), nullptr);
        EXPECT_EQ(p.parser->parserError()->domain(), NSXMLParserErrorDomain);
        // Refusals use the internal error code, not one of the specific parser codes used for
        // malformed documents.
        EXPECT_EQ(p.parser->parserError()->code(), NSXMLParserInternalError);
        const std::string message = p.parser->parserError()->userInfoValue("NSXMLParserErrorMessage").stringValue();
        // The message must begin with this exact prefix, which names what was declared. The line
        // number follows it.
        EXPECT_EQ(message.rfind("document declares " + c.refused + ", which is not read at line ", 0), 0u) << message;
        EXPECT_EQ(p.recorder->reportedError, p.parser->parserError());
    }
}

// A subset that expands nothing leaves the document's own rules standing: an entity it never
// declared is still an error, not passed over.
TEST(NSXMLParserTests, AnUndeclaredEntityAfterASubsetIsAnError) {
    // The entity declaration sits inside a comment, so x is never declared and &x; fails like any
    // undeclared entity.
    Parse p = parse("<!DOCTYPE a [<!ELEMENT a ANY><!-- <!ENTITY x \"y\"> -->]><a>&x;</a>");
    EXPECT_FALSE(p.ok);
    ASSERT_NE(p.parser->parserError(), nullptr);
    EXPECT_EQ(p.parser->parserError()->code(), NSXMLParserUndeclaredEntityError);
}

// Text is bounded by the document's bytes as UTF-8: a document that is all ISO-8859-1 letters
// above 127, which double in UTF-8, stays within it.
TEST(NSXMLParserTests, TextAtTheBoundOfItsDocumentIsRead) {
    // 4096 bytes above 127, which become 8192 bytes once converted to UTF-8.
    const std::string letters(4096, '\xe9');
    Parse p = parse("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>" + letters + "<![CDATA[" + letters + "]]></a>");
    ASSERT_TRUE(p.ok);
    std::string text;
    for (const auto& event : p.recorder->events) {
        if (event.rfind("text:", 0) == 0) text += event.substr(5);
        if (event.rfind("cdata:", 0) == 0) text += event.substr(6);
    }
    // The text and the CDATA each hold 4096 letters of two UTF-8 bytes, so 2 × 4096 × 2 = 16384
    // bytes, which is 4 × 4096.
    EXPECT_EQ(text.size(), 4 * letters.size());
}

} // namespace

namespace {
// Nests depth <a> elements, closing them only when closed is true. The reservation allows 7 bytes
// a level when closed ("<a>" plus "</a>") and 3 when open.
std::string nestedElements(std::size_t depth, bool closed) {
    std::string document;
    document.reserve(depth * (closed ? 7 : 3));
    for (std::size_t i = 0; i < depth; ++i) document += "<a>";
    if (closed) {
        for (std::size_t i = 0; i < depth; ++i) document += "</a>";
    }
    return document;
}

long startsHeard(const Recorder& recorder) {
    long starts = 0;
    // Only start lines beginning "<a>" are counted, which matches an element a with no attributes
    // at any line.
    for (const auto& event : recorder.events) starts += event.rfind("<a>", 0) == 0 ? 1 : 0;
    return starts;
}
} // namespace

// Nesting and length are bounded: a document past either fails with the internal error, and the
// delegate never hears of an element past the depth bound, however deep the document goes.
TEST(NSXMLParserTests, DepthAndLengthAreBounded) {
    const long bound = NSXMLParser::kDefaultMaximumDepth;
    struct Case {
        const char* name;
        std::string document;
        bool ok;
        long starts;
        const char* message;
    };
    const Case cases[] = {
        {"at the depth bound", nestedElements(bound, true), true, bound, ""},
        {"one past it", nestedElements(bound + 1, true), false, bound, "nested deeper than 256 elements"},
        {"a million open elements", nestedElements(1000000, false), false, bound, "nested deeper than 256 elements"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Parse p = parse(c.document);
        EXPECT_EQ(p.ok, c.ok);
        EXPECT_EQ(startsHeard(*p.recorder), c.starts);
        if (c.ok) continue;
        ASSERT_NE(p.parser->parserError(), nullptr);
        EXPECT_EQ(p.parser->parserError()->code(), NSXMLParserInternalError);
        EXPECT_NE(p.parser->parserError()->description().find(c.message), std::string::npos);
        EXPECT_EQ(p.recorder->reportedError, p.parser->parserError());
    }

    // The document is 3 + 100 + 4 = 107 bytes, past the 64-byte maximum set below.
    auto parser = std::make_shared<NSXMLParser>(NSData::dataWithString("<a>" + std::string(100, 'x') + "</a>"));
    auto recorder = std::make_shared<Recorder>();
    parser->setDelegate(recorder);
    // Must be set before parse(), since the length bound is applied during it.
    parser->setMaximumLength(64);
    EXPECT_FALSE(parser->parse());
    ASSERT_NE(parser->parserError(), nullptr);
    EXPECT_EQ(parser->parserError()->code(), NSXMLParserInternalError);
    std::vector<std::string> nothingButTheStart = {"start"};
    // The length check fails the parse before any element is reported, so only the start of the
    // document is heard.
    EXPECT_EQ(recorder->events, nothingButTheStart);
}
