/*
 * Tests the text escaping used by the exports: AppendExportText is run through a table of cases
 * for each text kind, AppendCsvField is checked for when it quotes a field, and a sweep places
 * each special character at every position in a plain run. Every check appends to a string that
 * already holds text, so it also shows that the functions add to their output and never replace
 * it. Invalid UTF-8 and characters the target format cannot hold come out as U+FFFD. The last test
 * checks the EscapeXml and ToValidUtf8 helpers directly.
 */
#include "core/ExportEscaping.h"

#include <gtest/gtest.h>

namespace {

// One row of the case table: a label, the input bytes, the kind of text to escape for, and the
// bytes expected after the prefix.
struct TEscapeCase
{
    const char* What;
    std::string Input;
    TExportTextKind Kind;
    std::string Expected;
};

// Lets gtest name a failing parameter by its label rather than dump the raw struct.
void PrintTo(const TEscapeCase& c, std::ostream* os)
{
    *os << c.What;
}

class ExportEscaping : public testing::TestWithParam<TEscapeCase>
{
};

TEST_P(ExportEscaping, WritesTheSafeForm)
{
    const TEscapeCase& c = GetParam();
    // The preset prefix must survive unchanged, which proves the call appends.
    std::string out = "prefix:";
    AppendExportText(out, c.Input, c.Kind);
    EXPECT_EQ(out, "prefix:" + c.Expected) << c.What;
}

using K = TExportTextKind;
// The UTF-8 form of U+FFFD, expected wherever an input byte or character may not appear in the
// output.
const std::string FFFD = "\xEF\xBF\xBD";

// Each bad byte gets its own FFFD unless it starts a sequence that is merely cut short.
// "\xE2\x82x" gives one FFFD and then "x", while the three surrogate bytes give three FFFD.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExportEscaping,
    testing::Values(
        TEscapeCase{"ordinary name unchanged", "Fotos 2024 (alt) äöü 日本", K::XmlText,
                    "Fotos 2024 (alt) äöü 日本"},
        TEscapeCase{"apostrophe in XML", "Tom's", K::XmlText, "Tom&apos;s"},
        TEscapeCase{"apostrophe in HTML", "Tom's", K::Html, "Tom&#39;s"},
        TEscapeCase{"apostrophe in plain text", "Tom's", K::Plain, "Tom's"},
        TEscapeCase{"the five in XML", "a&b<c>d\"e", K::XmlText, "a&amp;b&lt;c&gt;d&quot;e"},
        TEscapeCase{"markup in HTML", "<script>", K::Html, "&lt;script&gt;"},
        TEscapeCase{"control character in XML", std::string("a\x01z\x1F", 4), K::XmlText,
                    "a" + FFFD + "z" + FFFD},
        TEscapeCase{"NUL in XML", std::string("a\0b", 3), K::XmlAttribute, "a" + FFFD + "b"},
        TEscapeCase{"TAB and LF kept in XML content", "a\tb\nc", K::XmlText, "a\tb\nc"},
        TEscapeCase{"CR as reference in XML content", "a\rb", K::XmlText, "a&#13;b"},
        TEscapeCase{"TAB LF CR as references in attributes", "a\tb\nc\rd", K::XmlAttribute,
                    "a&#9;b&#10;c&#13;d"},
        TEscapeCase{"C0 controls replaced in HTML", std::string("a\x01z\x1B\0", 5), K::Html,
                    "a" + FFFD + "z" + FFFD + FFFD},
        TEscapeCase{"TAB LF CR kept in HTML", "a\tb\nc\rd", K::Html, "a\tb\nc\rd"},
        TEscapeCase{"control characters kept in plain text", "a\x01\n", K::Plain, "a\x01\n"},
        TEscapeCase{"U+FFFE and U+FFFF in XML", "a\xEF\xBF\xBE\xEF\xBF\xBF", K::XmlText, "a" + FFFD + FFFD},
        TEscapeCase{"U+FFFE kept outside XML", "a\xEF\xBF\xBE", K::Plain, "a\xEF\xBF\xBE"},
        TEscapeCase{"Latin-1 byte", "caf\xE9.txt", K::XmlText, "caf" + FFFD + ".txt"},
        TEscapeCase{"Latin-1 byte in plain text", "caf\xE9", K::Plain, "caf" + FFFD},
        TEscapeCase{"truncated sequence at the end", "ab\xE2\x82", K::Plain, "ab" + FFFD},
        TEscapeCase{"truncated sequence before ASCII", "\xE2\x82x", K::Plain, FFFD + "x"},
        TEscapeCase{"surrogate encoded", "\xED\xA0\x80", K::Plain, FFFD + FFFD + FFFD},
        TEscapeCase{"overlong encoding", "\xC0\xAF", K::Plain, FFFD + FFFD},
        TEscapeCase{"above U+10FFFF", "\xF4\x90\x80\x80", K::Plain, FFFD + FFFD + FFFD + FFFD},
        TEscapeCase{"stray continuation bytes", "\x80\xBF", K::Html, FFFD + FFFD},
        TEscapeCase{"four-byte character kept", "\xF0\x9F\x98\x80", K::XmlAttribute, "\xF0\x9F\x98\x80"},
        TEscapeCase{"empty", "", K::XmlText, ""}));

struct TCsvCase
{
    const char* What;
    std::string Input;
    std::string Expected;
};

void PrintTo(const TCsvCase& c, std::ostream* os)
{
    *os << c.What;
}

class CsvField : public testing::TestWithParam<TCsvCase>
{
};

TEST_P(CsvField, QuotesOnlyWhatWouldSplitTheRecord)
{
    const TCsvCase& c = GetParam();
    // A field is quoted only when it holds the separator, a double quote, LF or CR. Inner quotes
    // are doubled, so "hi" in quotes becomes ""hi"" inside the outer pair.
    std::string out = "x,";
    AppendCsvField(out, c.Input, ",");
    EXPECT_EQ(out, "x," + c.Expected) << c.What;
}

INSTANTIATE_TEST_SUITE_P(Cases, CsvField,
                         testing::Values(TCsvCase{"plain path", "/data/A&B", "/data/A&B"},
                                         TCsvCase{"comma", "/data/a,b", "\"/data/a,b\""},
                                         TCsvCase{"quote", "/data/say \"hi\"", "\"/data/say \"\"hi\"\"\""},
                                         TCsvCase{"line feed", "/data/a\nb", "\"/data/a\nb\""},
                                         TCsvCase{"carriage return", "/data/a\rb", "\"/data/a\rb\""},
                                         TCsvCase{"apostrophe", "/data/Tom's", "/data/Tom's"},
                                         TCsvCase{"invalid UTF-8 as its bytes", "/data/\xFF\xFE", "/data/\xFF\xFE"},
                                         TCsvCase{"invalid UTF-8 and a comma", "/\xFF,", "\"/\xFF,\""}));

TEST(CsvField, QuotesForAnyOtherSeparator)
{
    std::string out;
    // The separator argument decides what forces quoting, so with ";" a comma needs no quotes.
    AppendCsvField(out, "a;b", ";");
    EXPECT_EQ(out, "\"a;b\"");
    out.clear();
    AppendCsvField(out, "a,b", ";");
    EXPECT_EQ(out, "a,b");
}

// Plain text is passed over a word at a time: a character that needs care
// is found at every place in and between the words, and one at the end.
TEST(ExportEscaping, FindsWhatNeedsCareAtEveryPlace)
{
    // For each kind, the expected output is the piece escaped on its own with the plain letters
    // around it left as they are. Escaping must therefore not depend on where the piece falls
    // among the letters.
    const std::string plain = "abcdefghijklmnopqrstuvwx";
    const std::string pieces[] = {"'", "\"", "&", "<", ">", "\x01", "\t", "\n", "\r", "\x1F",
                                  "\x80", "\xFF", "\xC3\xA9", "\xEF\xBF\xBE"};
    for (const K kind : {K::Plain, K::Html, K::XmlText, K::XmlAttribute})
        for (const std::string& piece : pieces) {
            std::string alone;
            AppendExportText(alone, piece, kind);
            // The bound includes plain.size(), so the piece is also tried as the very last
            // character.
            for (size_t at = 0; at <= plain.size(); ++at) {
                std::string out;
                AppendExportText(out, plain.substr(0, at) + piece + plain.substr(at), kind);
                EXPECT_EQ(out, plain.substr(0, at) + alone + plain.substr(at))
                    << static_cast<int>(kind) << " at " << at;
            }
        }
}

TEST(ExportEscapingHelpers, EscapeXmlAndToValidUtf8)
{
    // The boolean picks the apostrophe form: false gives &apos;, true gives &#39;.
    EXPECT_EQ(EscapeXml("it's <b>", false), "it&apos;s &lt;b&gt;");
    EXPECT_EQ(EscapeXml("it's <b>", true), "it&#39;s &lt;b&gt;");
    // A lone lead byte at the end becomes a single FFFD, and the valid "\xC3\xA4" before it is
    // kept.
    EXPECT_EQ(ToValidUtf8("ok \xC3\xA4 \xC3"), "ok \xC3\xA4 " + FFFD);
}

} // namespace
