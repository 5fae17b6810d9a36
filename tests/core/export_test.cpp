/*
 * Checks the export formats end to end: the registry that lists and creates the five writers, the
 * exact bytes each writer produces for small built trees, and how SaveToFile behaves when
 * creating, formatting, writing or syncing fails. Trees come from MakeRoot, AddDir and AddFile.
 * Output is captured either through SaveToStream into a QBuffer or through SaveToFile into a
 * QTemporaryDir. The fixture sets the default QLocale to C before and after each test, so a test
 * that switches to German cannot leak a decimal comma into later ones. Failure tests swap
 * TAtomicFileWriter's system calls or process limits and put them back afterwards.
 */
#include "core/AtomicFileWriter.h"
#include "core/CsvTextExport.h"
#include "core/ExportGeneratedBy.h"
#include "core/HtmlTableExport.h"
#include "core/QxFileUtils.h"
#include "core/TextTreeExport.h"
#include "core/TreeTypes.h"
#include "core/TreeTypesExport.h"
#include "core/XmlTreeExport.h"
#include "tests/support/SupportGolden.h"
#include "tests/support/SupportTreeBuilder.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <atomic>
#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/resource.h>

namespace {

// The example tree: /data (a file, A&B, C); A&B (a file, D); D (a file); C empty.
TRootPtr MakeExampleTree()
{
    // The root's size of 3072 is the sum of the three 1024-byte files below it, and its count of 3
    // counts the files of the whole subtree. A&B likewise holds 2048 over 2 files, as the text
    // tree shows. The name A&B makes the golden files cover escaping of the ampersand.
    TRootPtr root = MakeRoot("/data", 3072, 3);
    AddFile(root.get(), "notes.txt", 1024);
    TDirNode* ab = AddDir(root.get(), "A&B", 2048, 2);
    AddFile(ab, "a.bin", 1024);
    TDirNode* d = AddDir(ab, "D", 1024, 1);
    AddFile(d, "d.bin", 1024);
    // C has size and count zero, so the golden files also hold an empty folder.
    AddDir(root.get(), "C", 0, 0);
    return root;
}

// What the save command does: a writer of the class at Index, given the size
// formatter only when the format is visual.
std::unique_ptr<TTreeTypesExport> CreateWriter(int Index, TDirNode* Root, TFormatFileSizeProc Formatter)
{
    // GetExportClass throws EExportIndexError for an index outside the registry, as checked below,
    // so a bad Index ends the test with that exception rather than with a null writer.
    const TExportClass exportClass = ExportRegistry().GetExportClass(Index);
    std::unique_ptr<TTreeTypesExport> writer = exportClass->Create(Root);
    // In the registry only the text tree and HTML are xfVisual. CSV and both XML formats never
    // receive the formatter, so their output cannot depend on it.
    if (exportClass->GetFileType() == xfVisual)
        writer->SetFormatFileSizeProc(Formatter);
    return writer;
}

QByteArray ExportToBytes(TTreeTypesExport& Writer)
{
    // The buffer must be open before SaveToStream. buffer.data() then holds every byte written,
    // with no file involved.
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    Writer.SaveToStream(buffer);
    return buffer.data();
}

QByteArray ExportToBytes(int Index, TDirNode* Root, TFormatFileSizeProc Formatter = FileSizeToStrTrunc)
{
    // The temporary writer lives until the end of this full expression, so it is destroyed only
    // after its bytes have been taken.
    return ExportToBytes(*CreateWriter(Index, Root, Formatter));
}

void WriteFile(const QString& Name, const QByteArray& Bytes)
{
    // ASSERT inside a void helper only returns from the helper. The calling test goes on, so a
    // failed open shows up later as a content mismatch.
    QFile file(Name);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(Bytes);
}

bool IsValidUtf8(const QByteArray& Bytes)
{
    // A stateless decoder reports any invalid or truncated sequence within this one call. A
    // leading UTF-8 byte-order mark also counts as invalid here, so a writer that prepends one
    // fails the check even though the rest decodes.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(Bytes);
    return !decoder.hasError() && !Bytes.startsWith("\xEF\xBB\xBF");
}

// These are indices into ExportRegistry, in the order that RegistryListsTheFiveFormatsInOrder
// pins. If the registry order changes, these values must follow it.
enum TFormatIndex
{
    Csv = 0,
    TextTree = 1,
    Html = 2,
    Xml = 3,
    Xml2 = 4,
};

class Export : public testing::Test
{
protected:
    // Setting C in SetUp as well as in TearDown makes the first test run in C even when the
    // process started with another default.
    void SetUp() override { QLocale::setDefault(QLocale::c()); }
    void TearDown() override { QLocale::setDefault(QLocale::c()); }
};

// --- Registry ---

TEST_F(Export, RegistryListsTheFiveFormatsInOrder)
{
    TExportRegistry& registry = ExportRegistry();
    // The count is pinned, and so are each index's extension, description and file type. Xml and
    // Xml2 share the .xml extension, so only the description tells them apart.
    ASSERT_EQ(registry.Count(), 5);
    const char* extensions[] = {".csv", ".txt", ".html", ".xml", ".xml"};
    const char* descriptions[] = {"CSV (Comma separated)", "Text File (Tree Structure)", "HTML File",
                                  "XML File", "XML File v2.0"};
    const TExportFileType types[] = {xfUndefined, xfVisual, xfVisual, xfUndefined, xfUndefined};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(registry.GetExtension(i), QString::fromLatin1(extensions[i])) << i;
        EXPECT_EQ(registry.GetExportClass(i)->GetFileDesc(), QString::fromLatin1(descriptions[i])) << i;
        EXPECT_EQ(registry.GetExportClass(i)->GetFileType(), types[i]) << i;
    }
    // The registry entries are compared with ExportClassOf of the writer types, so indices 0 and 4
    // must hold those very classes and not just matching descriptions.
    EXPECT_EQ(registry.GetExportClass(0), ExportClassOf<TCsvTextExport>());
    EXPECT_EQ(registry.GetExportClass(4), ExportClassOf<TXmlTreeExport2>());
    // Two calls yield the same registry object.
    EXPECT_EQ(&ExportRegistry(), &registry);
}

TEST_F(Export, FiltersForTheSaveDialog)
{
    // GetExportFilters joins five pairs with vertical bars, in registry order: a description with
    // its pattern in parentheses, then the bare pattern. GetExportNameFilters keeps only the first
    // element of each pair.
    EXPECT_EQ(ExportRegistry().GetExportFilters(),
              "CSV (Comma separated) (*.csv)|*.csv|Text File (Tree Structure) (*.txt)|*.txt|HTML File "
              "(*.html)|*.html|XML File (*.xml)|*.xml|XML File v2.0 (*.xml)|*.xml");
    EXPECT_EQ(ExportRegistry().GetExportNameFilters(),
              QStringList({"CSV (Comma separated) (*.csv)", "Text File (Tree Structure) (*.txt)",
                           "HTML File (*.html)", "XML File (*.xml)", "XML File v2.0 (*.xml)"}));
}

TEST_F(Export, IndexOutsideTheRegistryRaises)
{
    // Index 5 is one past the last entry and -1 is below the first. Both throw, and so does
    // GetExtension; neither call clamps the index.
    EXPECT_THROW(ExportRegistry().GetExportClass(5), EExportIndexError);
    EXPECT_THROW(ExportRegistry().GetExportClass(-1), EExportIndexError);
    EXPECT_THROW(ExportRegistry().GetExtension(5), EExportIndexError);
}

// --- Golden files of the example tree ---

struct TGoldenCase
{
    int Index;
    TFormatFileSizeProc Formatter; // nullptr: FileSizeRounding rsNone
    const char* File;
};

// gtest uses this PrintTo to name each parameter in failure messages instead of dumping the
// struct's bytes.
void PrintTo(const TGoldenCase& c, std::ostream* os)
{
    *os << c.File << (c.Formatter ? " (truncating sizes)" : " (plain sizes)");
}

class ExportGolden : public Export, public testing::WithParamInterface<TGoldenCase>
{
};

TEST_P(ExportGolden, MatchesByteForByte)
{
    const TGoldenCase& c = GetParam();
    TRootPtr root = MakeExampleTree();
    QTemporaryDir dir;
    const QString name = dir.filePath(QStringLiteral("export"));
    // SaveToFile writes through the file path, so the golden comparison covers the bytes as they
    // land on disk and not only what a stream receives.
    CreateWriter(c.Index, root.get(), c.Formatter)->SaveToFile(name);
    const QByteArray expected = Golden(c.File);
    // This stops the case when Golden yields the <missing> text, so an absent golden file is not
    // reported as a content mismatch.
    ASSERT_NE(expected, "<missing>");
    EXPECT_EQ(ReadFileBytes(name), expected);
}

// The two visual formats appear twice, once with the truncating formatter and once with none, each
// against its own golden file.
INSTANTIATE_TEST_SUITE_P(ExampleTree, ExportGolden,
                         // The data formats get no size formatter: one case each.
                         testing::Values(TGoldenCase{Csv, nullptr, "export_example.csv"},
                                         TGoldenCase{TextTree, FileSizeToStrTrunc,
                                                     "export_example_trunc.txt"},
                                         TGoldenCase{TextTree, nullptr, "export_example_none.txt"},
                                         TGoldenCase{Html, FileSizeToStrTrunc, "export_example_trunc.html"},
                                         TGoldenCase{Html, nullptr, "export_example_none.html"},
                                         TGoldenCase{Xml, nullptr, "export_example.xml"},
                                         TGoldenCase{Xml2, nullptr, "export_example_v2.xml"}));

// The program's own size formatters are written by a UTF-8 path of the
// export; any other formatter goes through its QString. Both give the same
// bytes, with the user's decimal separator.
QString OpaqueTrunc(int64_t Size)
{
    // These forwarding wrappers return exactly what the program's formatters return, but through
    // different function pointers. Any difference between the two exports therefore comes from the
    // path the export takes, not from the text.
    return FileSizeToStrTrunc(Size);
}
QString OpaqueRound(int64_t Size)
{
    return FileSizeToStrRound(Size);
}

TEST_F(Export, OwnSizeFormattersWriteTheBytesOfTheirQStringText)
{
    struct TCase
    {
        TFormatFileSizeProc Own;
        TFormatFileSizeProc Opaque;
        const char* GermanText; // of 1408 bytes
    };
    // 1408 bytes is 1408 / 1024 = 1.375 KB. Truncating to two decimals gives 1.37 and rounding
    // gives 1.38, shown here with the German decimal comma.
    const TCase cases[] = {{FileSizeToStrTrunc, OpaqueTrunc, "1,37 KB"},
                           {FileSizeToStrRound, OpaqueRound, "1,38 KB"}};
    // The sizes range from about a kilobyte to 1 << 60 bytes, so the two paths are compared across
    // several magnitudes, not only in KB.
    TRootPtr root = MakeRoot("/sizes", 5LL << 30, 4);
    AddDir(root.get(), "a", 1408, 1);
    AddDir(root.get(), "b", 10291, 1);
    AddDir(root.get(), "c", (1LL << 20) + 32, 1);
    AddDir(root.get(), "d", 1LL << 60, 1);
    for (const QLocale& locale : {QLocale::c(), QLocale(QLocale::German, QLocale::Germany)})
        for (const TCase& c : cases)
            for (const int index : {TextTree, Html}) {
                // The default locale is set before each export because the formatters use it.
                // TearDown restores C after the last case.
                QLocale::setDefault(locale);
                const QByteArray own = ExportToBytes(index, root.get(), c.Own);
                EXPECT_EQ(own, ExportToBytes(index, root.get(), c.Opaque)) << index << " " << c.GermanText;
                // Only under German is the expected text checked. Under C the test checks only
                // that the two paths give equal bytes.
                if (locale.language() == QLocale::German) {
                    EXPECT_TRUE(own.contains(c.GermanText)) << own.toStdString();
                }
            }
}

TEST_F(Export, GeneratedByTextNamesProductVersionAndMaker)
{
    EXPECT_EQ(GetGeneratedByText(), "generated by Quorvex Version 0.1");
    // The link is compared as UTF-8 bytes. It must begin with the GoldenGeneratedBy bytes,
    // followed by a single anchor element.
    EXPECT_EQ(GetGeneratedByLink().toUtf8(),
              GoldenGeneratedBy + " <a href=\"https://quorvex.example.org\" "
                                  "title=\"quorvex.example.org\">https://quorvex.example.org</a>");
}

// --- Escaping and encoding through the writers ---

struct TEscapeCase
{
    const char* What;
    int Index;
    std::string RootName;
    std::string ChildName;
    std::string Expected;  // must appear in the output
    std::string Forbidden; // must not appear (empty: no check)
};

void PrintTo(const TEscapeCase& c, std::ostream* os)
{
    *os << c.What;
}

class ExportEscapes : public Export, public testing::WithParamInterface<TEscapeCase>
{
};

TEST_P(ExportEscapes, WritesTheSafeForm)
{
    const TEscapeCase& c = GetParam();
    // The root has size 100 with one file and the child has 50 with one file. CSV rows therefore
    // end in ,100,1 and ,50,1, which the CSV cases match.
    TRootPtr root = MakeRoot(c.RootName, 100, 1);
    AddDir(root.get(), c.ChildName, 50, 1);
    const QByteArray bytes = ExportToBytes(c.Index, root.get());
    const std::string text = bytes.toStdString();
    // Only presence and absence are checked, so each case pins the escaped form of one name
    // without fixing the rest of the output.
    EXPECT_NE(text.find(c.Expected), std::string::npos) << text;
    if (!c.Forbidden.empty()) {
        EXPECT_EQ(text.find(c.Forbidden), std::string::npos) << text;
    }
    // CSV and the text tree keep the names' bytes: valid UTF-8 when the names are.
    const bool keepsBytes = c.Index == Csv || c.Index == TextTree;
    // The two names are joined because both appear in the output. For example, the CSV case with
    // root /d\xE9 expects invalid output, while the XML case caf\xE9 expects valid output because
    // XML replaces that byte.
    const bool namesValid = IsValidUtf8(QByteArray::fromStdString(c.RootName + c.ChildName));
    EXPECT_EQ(IsValidUtf8(bytes), !keepsBytes || namesValid) << text;
}

// These are the UTF-8 bytes of U+FFFD, which HTML and XML put in place of invalid bytes and
// forbidden control characters.
const std::string FFFD = "\xEF\xBF\xBD";

// Each format escapes in its own way. XML and HTML use entities. CSV quotes a field that holds a
// comma, quote or line feed and doubles inner quotes. The text tree and CSV pass apostrophes
// through unchanged, and CSV passes control characters unchanged too. In the text tree, line feed,
// TAB and CR become visible marks, a C1 control becomes U+FFFD, and an invalid byte stays as it
// is.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExportEscapes,
    testing::Values(
        TEscapeCase{"apostrophe in XML", Xml, "/data", "Tom's", "<name>Tom&apos;s</name>", "Tom's"},
        TEscapeCase{"apostrophe in XML v2.0", Xml2, "/data", "Tom's", "name=\"Tom&apos;s\"", "Tom's"},
        TEscapeCase{"apostrophe in HTML rows", Html, "/data", "Tom's", "<td>/data/Tom&#39;s</td>", "Tom's"},
        TEscapeCase{"apostrophe unchanged in the text tree", TextTree, "/data", "Tom's",
                    "-- Tom's   (50 Byte", ""},
        TEscapeCase{"apostrophe unchanged in CSV", Csv, "/data", "Tom's", "\r\n/data/Tom's,50,1\r\n", ""},
        TEscapeCase{"ampersand in XML", Xml, "/data", "A&B", "<name>A&amp;B</name>", "A&B"},
        TEscapeCase{"ampersand in HTML", Html, "/data", "A&B", "<td>/data/A&amp;B</td>", "A&B"},
        TEscapeCase{"less-than in XML v2.0", Xml2, "/data", "a<b", "name=\"a&lt;b\"", "a<b"},
        TEscapeCase{"markup in the HTML title and heading", Html, "/srv/<script>", "x",
                    "<title>Quorvex - /srv/&lt;script&gt;</title>", "<script>"},
        TEscapeCase{"heading escaped too", Html, "/srv/<b>", "x", "<h1>/srv/&lt;b&gt;</h1>", "<b>"},
        TEscapeCase{"comma in a CSV path", Csv, "/data", "a,b", "\r\n\"/data/a,b\",50,1\r\n", ""},
        TEscapeCase{"quote in a CSV path", Csv, "/data", "say \"hi\"",
                    "\r\n\"/data/say \"\"hi\"\"\",50,1\r\n", ""},
        TEscapeCase{"line feed in a CSV path", Csv, "/data", "a\nb", "\r\n\"/data/a\nb\",50,1\r\n", ""},
        TEscapeCase{"control character in XML", Xml, "/data", "bell\x07", "<name>bell" + FFFD + "</name>",
                    "\x07"},
        TEscapeCase{"control character in XML v2.0", Xml2, "/data", "esc\x1B", "name=\"esc" + FFFD + "\"",
                    "\x1B"},
        TEscapeCase{"TAB in a XML v2.0 attribute", Xml2, "/data", "a\tb", "name=\"a&#9;b\"", "a\tb"},
        TEscapeCase{"invalid UTF-8 name in XML", Xml, "/data", "caf\xE9", "<name>caf" + FFFD + "</name>", ""},
        TEscapeCase{"invalid UTF-8 name in XML v2.0", Xml2, "/data", "\xFF\xFE",
                    "name=\"" + FFFD + FFFD + "\"", ""},
        TEscapeCase{"invalid UTF-8 root in CSV as its bytes", Csv, "/d\xE9", "x", "/d\xE9,100,1\r\n/d\xE9/x,50,1",
                    FFFD},
        TEscapeCase{"invalid UTF-8 in the text tree as its bytes", TextTree, "/data", "x\xC3", "-- x\xC3   (",
                    FFFD},
        TEscapeCase{"invalid UTF-8 in HTML", Html, "/data", "\x80", "<td>/data/" + FFFD + "</td>", ""},
        TEscapeCase{"control characters in HTML", Html, "/data",
                    "bell\x07"
                    "esc\x1B",
                    "<td>/data/bell" + FFFD + "esc" + FFFD + "</td>", "\x07"},
        TEscapeCase{"line feed and TAB in the text tree as marks", TextTree, "/data", "a\nb\tc",
                    "-- a\xE2\x90\x8A"
                    "b\xE2\x90\x89"
                    "c   (",
                    "a\nb"},
        TEscapeCase{"C1 control and invalid byte in the text tree", TextTree, "/data", "x\xC2\x85y\xFF",
                    "-- x" + FFFD + "y\xFF   (", "\xC2\x85"},
        TEscapeCase{"control character in the root of the text tree", TextTree, "/da\rta", "x",
                    "   /da\xE2\x90\x8Dta   (", "/da\rta"},
        TEscapeCase{"control characters unchanged in CSV", Csv, "/data", "bell\x07",
                    "\r\n/data/bell\x07,50,1\r\n", ""}));

// Both XML formats parse, and a parser reads the names back as written
// (invalid bytes and forbidden characters as U+FFFD).
TEST_F(Export, XmlParsesAndKeepsNames)
{
    // The name mixes characters that need escaping (quote, apostrophe, <, & and >), whitespace
    // that an XML attribute would otherwise normalize (TAB, line feed and CR), a control byte and
    // an invalid byte. The length 18 takes every byte of the literal.
    const std::string name = std::string("t\tl\nc\rq\"a'<&>\x01\xE9 \xC3\xA4", 18);
    // In the text read back, only the control byte and the invalid byte differ, each becoming
    // U+FFFD. Everything else must survive parsing as written.
    const QString expected = QString::fromUtf8("t\tl\nc\rq\"a'<&>\xEF\xBF\xBD\xEF\xBF\xBD \xC3\xA4");
    for (const int index : {Xml, Xml2}) {
        TRootPtr root = MakeRoot("/data", 1, 0);
        AddDir(root.get(), name, 1, 0);
        QXmlStreamReader reader(ExportToBytes(index, root.get()));
        QStringList names;
        while (!reader.atEnd()) {
            reader.readNext();
            if (!reader.isStartElement())
                continue;
            // XML stores each name as the text of a name element, while XML v2.0 stores it as the
            // name attribute of a dir element, so each format is read its own way.
            if (index == Xml && reader.name() == QLatin1String("name"))
                names += reader.readElementText();
            else if (index == Xml2 && reader.name() == QLatin1String("dir"))
                names += reader.attributes().value(QLatin1String("name")).toString();
        }
        EXPECT_FALSE(reader.hasError()) << index << ": " << reader.errorString().toStdString();
        // There are two names: the root /data and its one child.
        ASSERT_EQ(names.size(), 2) << index;
        EXPECT_EQ(names[0], QStringLiteral("/data")) << index;
        EXPECT_EQ(names[1], expected) << index;
    }
}

// A name that is not UTF-8 (the file system's bytes): CSV and the text tree
// write its bytes, so every path of the CSV opens; HTML and both XML formats
// stay valid UTF-8 and show U+FFFD where the bytes are not.
TEST_F(Export, ANameThatIsNotUtf8)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // encodeName gives the temporary path in the file system's bytes, so the paths built from it
    // match the real folders created next.
    const std::string top = QFile::encodeName(dir.path()).toStdString();
    const std::string name = "bad\xFF\xFEname";
    std::error_code error;
    // Real folders are created so that the paths written to the CSV can be checked to open as
    // directories.
    std::filesystem::create_directories(top + "/" + name + "/inner", error);
    ASSERT_FALSE(error) << "fixture not made: " << error.message();
    // The child is given size 2 and count 2, which the second CSV row expects.
    TRootPtr root = MakeRoot(top, 2, 2);
    AddDir(AddDir(root.get(), name, 2, 2), "inner", 1, 1);

    const std::string csvFile = top + "/out.csv";
    TCsvTextExport(root.get()).SaveToFile(csvFile);
    const QList<QByteArray> lines = ReadFileBytes(QFile::decodeName(QByteArray::fromStdString(csvFile))).split('\n');
    // The CSV has three rows (the root, the bad name and inner), each ending in CR LF. Splitting
    // at line feeds leaves a fourth, empty piece.
    ASSERT_EQ(lines.size(), 4) << lines.join('|').toStdString();
    // The row's path holds the name's raw bytes. The row still ends in CR because only the line
    // feed was split off.
    EXPECT_EQ(lines[1], QByteArray::fromStdString(top + "/" + name + ",2,2\r"));
    for (qsizetype i = 0; i < 3; ++i) {
        // The path ends before the second comma from the end, which drops the size and count. For
        // a row like "<top>/inner,1,1\r", the inner lastIndexOf finds the comma before the count
        // and the outer one finds the comma before the size.
        const std::string path = lines[i].left(lines[i].lastIndexOf(',', lines[i].lastIndexOf(',') - 1)).toStdString();
        EXPECT_TRUE(std::filesystem::is_directory(path, error)) << path;
    }

    EXPECT_TRUE(ExportToBytes(TextTree, root.get()).contains(QByteArray::fromStdString("-- " + name + "   (")));

    // Each of the two invalid bytes becomes one U+FFFD.
    const std::string shown = "bad\xEF\xBF\xBD\xEF\xBF\xBDname";
    for (const int index : {Html, Xml, Xml2}) {
        const QByteArray bytes = ExportToBytes(index, root.get());
        EXPECT_TRUE(bytes.contains(QByteArray::fromStdString(shown))) << index;
        // No raw 0xFF byte survives in any of these three outputs.
        EXPECT_FALSE(bytes.contains("\xFF")) << index;
        EXPECT_TRUE(IsValidUtf8(bytes)) << index;
    }
}

// --- HTML ---

TEST_F(Export, HtmlRootOfSizeZeroGivesZeroOnEveryRow)
{
    // A root of size zero would divide by zero in the percentage. Every row, the root's included,
    // must show width 0 and 0%.
    TRootPtr root = MakeRoot("/empty", 0, 0);
    AddDir(root.get(), "a", 0, 0);
    AddDir(root.get(), "b", 0, 0);
    const QString html = QString::fromUtf8(ExportToBytes(Html, root.get()));
    EXPECT_EQ(html.count(QStringLiteral("width=\"0\"></td><td>&nbsp;0%</td>")), 3) << html.toStdString();
    // Of the three rows, two have the white background and one the grey.
    EXPECT_EQ(html.count(QStringLiteral("<tr bgcolor=\"#FFFFFF\"><td>")), 2);
    EXPECT_EQ(html.count(QStringLiteral("<tr bgcolor=\"#F0F0F0\"><td>")), 1);
}

TEST_F(Export, HtmlPercentRoundsHalfToEvenInTheUserLocale)
{
    // 1/8 = 12.5 % exactly: width rounds to 12; 1/16 = 6.25 % rounds to 6.2.
    TRootPtr root = MakeRoot("/r", 1600, 0);
    AddDir(root.get(), "eighth", 200, 0);
    AddDir(root.get(), "sixteenth", 100, 0);
    // Under German the percentage text uses a comma, while the width attribute and the plain size
    // 1600 (no formatter) stay locale-free digits.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const std::string html = ExportToBytes(Html, root.get(), nullptr).toStdString();
    EXPECT_NE(html.find("width=\"12\"></td><td>&nbsp;12,5%"), std::string::npos) << html;
    EXPECT_NE(html.find("width=\"6\"></td><td>&nbsp;6,2%"), std::string::npos) << html;
    EXPECT_NE(html.find("<td align=\"right\">1600</td>"), std::string::npos) << html;
}

// --- Text tree ---

TEST_F(Export, TextTreeConnectorsLookOnlyAtLaterFolders)
{
    // Every folder has size and count zero and the null formatter prints 0, so the expected lines
    // differ only in connectors and names.
    TRootPtr root = MakeRoot("/r", 0, 0);
    TDirNode* a = AddDir(root.get(), "a", 0, 0);
    AddDir(a, "a1", 0, 0);
    AddDir(a, "a2", 0, 0);
    // The file after a2 does not stop a2 from being drawn with the closing connector, and the
    // trailing file likewise leaves b with it. Files get no line of their own.
    AddFile(a, "after-a2", 1);
    TDirNode* b = AddDir(root.get(), "b", 0, 0);
    AddDir(b, "b1", 0, 0);
    AddFile(root.get(), "trailing-file", 1);
    EXPECT_EQ(ExportToBytes(TextTree, root.get(), nullptr).toStdString(),
              std::string("   /r   (0, 0 files)\r\n"
                          "       |-- a   (0, 0 files)\r\n"
                          "       |   |-- a1   (0, 0 files)\r\n"
                          "       |   `-- a2   (0, 0 files)\r\n"
                          "       `-- b   (0, 0 files)\r\n"
                          "           `-- b1   (0, 0 files)\r\n"));
}

TEST_F(Export, TextTreeOfASubfolderKeepsItsAncestorsPrefix)
{
    TRootPtr root = MakeExampleTree();
    // FindChildNode returns a base pointer. The dynamic_cast confirms that A&B is a folder before
    // it is used as the writer's root.
    TDirNode* ab = dynamic_cast<TDirNode*>(root->FindChildNode("A&B"));
    ASSERT_NE(ab, nullptr);
    // A subfolder export draws the folder with the prefix and connector it has in the full tree:
    // |-- because C still follows A&B under /data.
    TTextTreeExport writer(ab);
    EXPECT_EQ(ExportToBytes(writer), QByteArray("       |-- A&B   (2048, 2 files)\r\n"
                                                "       |   `-- D   (1024, 1 file)\r\n"));
}

// --- XML line writer ---

TEST_F(Export, PrettyXmlIndentsAndEndsEveryLine)
{
    TRootPtr root = MakeRoot("/r", 5, 1);
    AddDir(root.get(), "s", 5, 1);
    TXmlTreeExport2 writer(root.get());
    // Without this call the v2.0 writer puts no line breaks between tags, which the deep-tree
    // test's endsWith relies on.
    writer.SetPrettyXml(true);
    const QByteArray bytes = ExportToBytes(writer);
    // The header lines before the root element are skipped, so only the element tree is compared.
    const qsizetype body = bytes.indexOf("<Quorvex>");
    // Each folder raises the level once for itself and once for its children.
    EXPECT_EQ(bytes.mid(body).toStdString(), "<Quorvex>\r\n"
                                             "    <dir name=\"/r\" size=\"5\" filecount=\"1\">\r\n"
                                             "            <dir name=\"s\" size=\"5\" filecount=\"1\">\r\n"
                                             "            </dir>\r\n"
                                             "    </dir>\r\n"
                                             "</Quorvex>\r\n");
}

// --- Shapes of trees ---

TEST_F(Export, RootWithoutSubfoldersYieldsHeaderOneEntryAndFooter)
{
    // A root without children gets no subdirs element at all, while a root that has only files
    // gets an empty one.
    TRootPtr bare = MakeRoot("/bare", 0, 0);
    EXPECT_TRUE(ExportToBytes(Xml, bare.get())
                    .endsWith("<Quorvex><dir><name>/bare</name><size>0</size>"
                              "<count>0</count></dir></Quorvex>"));
    TRootPtr filesOnly = MakeRoot("/files", 7, 1);
    AddFile(filesOnly.get(), "f", 7);
    EXPECT_TRUE(
        ExportToBytes(Xml, filesOnly.get()).endsWith("<count>1</count><subdirs></subdirs></dir></Quorvex>"));
    // CSV has one row per folder, so the file adds no row.
    EXPECT_EQ(ExportToBytes(Csv, filesOnly.get()), QByteArray("/files,7,1\r\n"));
}

TEST_F(Export, WriterWithoutRootWritesOnlyHeaderAndFooter)
{
    // With a null root, CSV and the text tree give no bytes at all. XML still writes its comment
    // header and an empty root element, and HTML writes its page with an empty heading and no
    // rows.
    EXPECT_EQ(ExportToBytes(Csv, nullptr), QByteArray());
    EXPECT_EQ(ExportToBytes(TextTree, nullptr), QByteArray());
    EXPECT_TRUE(ExportToBytes(Xml, nullptr).endsWith(" -->\r\n<Quorvex></Quorvex>"));
    const QByteArray html = ExportToBytes(Html, nullptr);
    EXPECT_TRUE(html.contains("<h1></h1>"));
    EXPECT_FALSE(html.contains("<tr bgcolor=\"#FFFFFF\">"));
}

TEST_F(Export, FixedDrivesRootIsWrittenWithItsDriveRoots)
{
    std::unique_ptr<TFixedDrivesNode, TNodeTreeDeleter> drives(new TFixedDrivesNode({"/", "/home"}));
    // There are four pieces: the drives root's row, one row per drive named by its own path with
    // size and count 0, and the empty piece after the last line feed.
    const QList<QByteArray> lines = ExportToBytes(Csv, drives.get()).split('\n');
    ASSERT_EQ(lines.size(), 4);
    EXPECT_EQ(lines[1], QByteArray("/,0,0\r"));
    EXPECT_EQ(lines[2], QByteArray("/home,0,0\r"));
}

// Paths are built from the parent's as the walk goes down; every one must be
// what the node itself says, whatever the root: "/", a plain folder, or the
// fixed-drives root whose drives are named by their own paths.
TEST_F(Export, EveryWrittenPathIsTheFolderOwnFullPath)
{
    // This builds a, a/b (holding a file), a/b/c, a/d and e under top. They are returned in
    // depth-first order, the order in which the CSV writes its rows.
    const auto addBranch = [](TGroupNode* top) {
        std::vector<TFileSystemNode*> folders;
        TDirNode* a = AddDir(top, "a");
        TDirNode* b = AddDir(a, "b");
        AddFile(b, "f.bin", 1);
        TDirNode* c = AddDir(b, "c");
        TDirNode* d = AddDir(a, "d");
        TDirNode* e = AddDir(top, "e");
        folders.insert(folders.end(), {a, b, c, d, e});
        return folders;
    };
    std::vector<std::unique_ptr<TGroupNode, TNodeTreeDeleter>> roots;
    std::vector<std::vector<TFileSystemNode*>> expected;
    // "/" checks joining below a root that already ends in a slash, and "" checks a root whose
    // name is empty.
    for (const char* rootName : {"/", "/data", ""}) {
        // release() hands the root to a pointer with TNodeTreeDeleter, the same way the drives
        // root is held.
        roots.emplace_back(MakeRoot(rootName, 0, 0).release());
        expected.push_back({roots.back().get()});
        for (TFileSystemNode* folder : addBranch(roots.back().get()))
            expected.back().push_back(folder);
    }
    auto* drives = new TFixedDrivesNode({"/", "/home"});
    roots.emplace_back(drives);
    expected.push_back({drives});
    // The drive children are read under LockChildren and their pointers copied out. UnlockChildren
    // is called before any branch is added below them.
    TMemNodeList& driveList = drives->LockChildren();
    std::vector<TGroupNode*> driveNodes;
    for (int i = 0; i < driveList.Count(); ++i)
        driveNodes.push_back(driveList.Items(i)->AsGroupNode());
    drives->UnlockChildren();
    for (TGroupNode* drive : driveNodes) {
        expected.back().push_back(drive);
        for (TFileSystemNode* folder : addBranch(drive))
            expected.back().push_back(folder);
    }

    for (size_t r = 0; r < roots.size(); ++r) {
        auto* root = static_cast<TDirNode*>(roots[r].get());
        QList<QByteArray> csv = ExportToBytes(Csv, root).split('\n');
        // There is one row per expected folder, plus the empty piece after the final line feed.
        ASSERT_EQ(csv.size(), static_cast<qsizetype>(expected[r].size()) + 1) << r;
        const QByteArray html = ExportToBytes(Html, root);
        for (size_t i = 0; i < expected[r].size(); ++i) {
            const std::string path = expected[r][i]->GetFullPathName();
            EXPECT_TRUE(csv[static_cast<qsizetype>(i)].startsWith(QByteArray::fromStdString(path + ",")))
                << r << " " << i << " " << csv[static_cast<qsizetype>(i)].toStdString() << " vs " << path;
            // The empty-named root has an empty path, and <td></td> could match any empty cell, so
            // that path is not looked for in the HTML.
            if (!path.empty()) {
                EXPECT_TRUE(html.contains(QByteArray::fromStdString("<td>" + path + "</td>"))) << path;
            }
        }
    }
}

TEST_F(Export, VeryDeepTreeDoesNotExhaustTheStack)
{
    TRootPtr root = MakeRoot("/deep", 0, 0);
    TGroupNode* parent = root.get();
    // The chain is 100000 folders deep below the root. The export must finish and close every one
    // of them.
    for (int i = 0; i < 100000; ++i)
        parent = AddDir(parent, "d", 0, 0);
    const QByteArray bytes = ExportToBytes(Xml2, root.get());
    // 100000 added folders plus the root give 100001 dir elements, all closed together at the very
    // end.
    EXPECT_EQ(bytes.count("<dir "), 100001);
    EXPECT_TRUE(bytes.endsWith(QByteArray("</dir>").repeated(100001) + "</Quorvex>"));
}

// --- Files ---

TEST_F(Export, SavingReplacesTheFileAndRepeatsIdentically)
{
    TRootPtr root = MakeExampleTree();
    QTemporaryDir dir;
    const QString name = dir.filePath(QStringLiteral("tree.txt"));
    // The old file is 10000 bytes, so a save that wrote over it without truncating would leave old
    // x bytes after a shorter export.
    WriteFile(name, QByteArray(10000, 'x'));
    for (int index = 0; index < 5; ++index) {
        const auto writerClass = ExportRegistry().GetExportClass(index);
        writerClass->Create(root.get())->SaveToFile(name);
        const QByteArray first = ReadFileBytes(name);
        // No formatter is set on either side, so file output and stream output must be byte for
        // byte equal.
        EXPECT_EQ(first, ExportToBytes(*writerClass->Create(root.get()))) << index;
        writerClass->Create(root.get())->SaveToFile(name);
        EXPECT_EQ(ReadFileBytes(name), first) << index;
    }
    // All five saves reuse one name, and no temporary or backup file is left beside it.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList({"tree.txt"}));
}

TEST_F(Export, FileThatCannotBeCreatedRaisesWithItsName)
{
    TRootPtr root = MakeExampleTree();
    QTemporaryDir dir;
    const QString name = dir.filePath(QStringLiteral("missing-folder/out.csv"));
    try {
        TCsvTextExport(root.get()).SaveToFile(name);
        // This is reached only if SaveToFile returns without throwing.
        FAIL() << "no error";
    } catch (const EExportFileError& error) {
        // The error carries the exact name that was asked for, and its message names it too.
        EXPECT_EQ(error.FileName(), name);
        EXPECT_TRUE(error.Message().contains(name)) << error.Message().toStdString();
    }
}

// A formatter that fails on the third size it is asked for.
int FailingFormatterCalls = 0;
QString FailingFormatter(int64_t Size)
{
    // The counter is global and reset by the test before use. The third call throws an Exception
    // out through the writer.
    if (++FailingFormatterCalls == 3)
        throw Exception(QStringLiteral("formatter failed"));
    return QString::number(Size);
}

TEST_F(Export, FailureDuringTheExportLeavesTheOldFileUntouched)
{
    TRootPtr root = MakeExampleTree();
    QTemporaryDir dir;
    const QString name = dir.filePath(QStringLiteral("old.html"));
    WriteFile(name, "old content");
    FailingFormatterCalls = 0;
    THtmlTableExport writer(root.get());
    // HTML calls the formatter for each of the four folder sizes, so the third call fails in the
    // middle of the export.
    writer.SetFormatFileSizeProc(FailingFormatter);
    EXPECT_THROW(writer.SaveToFile(name), Exception);
    EXPECT_EQ(ReadFileBytes(name), QByteArray("old content"));
    // QDir::Hidden also lists dot files, so a hidden temporary file left by the failed save would
    // show up here.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList({"old.html"}));
}

// The file-size limit makes the write itself fail (CI runs as root, so file
// permissions would not).
TEST_F(Export, WriteErrorRaisesWithTheNameAndLeavesTheOldFileUntouched)
{
    TRootPtr root = MakeRoot("/big", 0, 0);
    for (int i = 0; i < 2000; ++i)
        AddDir(root.get(), "folder-with-a-long-name-" + std::to_string(i), 0, 0);
    QTemporaryDir dir;
    const QString name = dir.filePath(QStringLiteral("big.xml"));
    WriteFile(name, "old content");

    // The old limits are saved so they can be restored. Only the soft limit is then lowered, to 16
    // KiB.
    rlimit previous{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
    // Going past RLIMIT_FSIZE sends SIGXFSZ, which by default ends the process. With the signal
    // ignored, the write fails with an error instead.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = previous;
    limited.rlim_cur = 16 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    bool raised = false;
    QString message;
    try {
        // 2000 XML rows of roughly 80 bytes each far exceed 16 KiB, so a write fails partway
        // through the export.
        TXmlTreeExport(root.get()).SaveToFile(name);
    } catch (const EExportFileError& error) {
        raised = true;
        message = error.Message();
    }
    // The limit and the handler are restored before any expectation, so later tests write without
    // the limit.
    setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_TRUE(raised);
    EXPECT_TRUE(message.contains(name)) << message.toStdString();
    EXPECT_EQ(ReadFileBytes(name), QByteArray("old content"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList({"big.xml"}));
}

// A disk that fills: the first write stores half of its bytes, the next one
// fails with ENOSPC, as the kernel does; or the data only fails at the sync.
std::atomic<int> FullDiskWrites{0};
ssize_t WriteUntilFull(int fd, const void* data, size_t size)
{
    // Because of the post-increment, only the very first call writes, and only half the requested
    // size, which is a short write. Every later call fails with ENOSPC.
    if (FullDiskWrites++ == 0)
        return TAtomicFileWriter::DefaultSystemCalls().Write(fd, data, size / 2);
    errno = ENOSPC;
    return -1;
}
int SyncFails(int)
{
    errno = ENOSPC;
    return -1;
}

TEST_F(Export, AFullDiskReportsTheSystemsReason)
{
    TRootPtr root = MakeExampleTree();
    const TAtomicFileWriter::TSystemCalls system = TAtomicFileWriter::DefaultSystemCalls();
    // There are two cases: the disk fills during the writes, or every write succeeds and the sync
    // reports ENOSPC. Each case replaces just one of the two calls.
    const std::pair<const char*, TAtomicFileWriter::TSystemCalls> cases[] = {
        {"short write", {&WriteUntilFull, system.Sync}},
        {"failed sync", {system.Write, &SyncFails}},
    };
    for (const auto& [name, calls] : cases) {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("tree.xml"));
        WriteFile(file, "old content");
        // The counter is reset for each case, so the half write is always the first call.
        FullDiskWrites = 0;
        const auto previous = TAtomicFileWriter::SetSystemCalls(calls);
        QString message;
        try {
            TXmlTreeExport(root.get()).SaveToFile(file);
        } catch (const EExportFileError& error) {
            message = error.Message();
        }
        // The calls are restored before the expectations, so later tests never run with the stubs.
        TAtomicFileWriter::SetSystemCalls(previous);
        EXPECT_TRUE(message.contains(file)) << name << ": " << message.toStdString();
        // The message ends with the system's text for ENOSPC, whichever call returned it.
        EXPECT_TRUE(message.endsWith(QStringLiteral("No space left on device")))
            << name << ": " << message.toStdString();
        EXPECT_EQ(ReadFileBytes(file), QByteArray("old content")) << name;
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList({"tree.xml"})) << name;
    }
}

// The same on a real full file system, where the tests may mount one (root).
TEST_F(Export, AFullTmpfsReportsTheSystemsReason)
{
    QTemporaryDir dir;
    const QByteArray point = QFile::encodeName(dir.path());
    // Mounting needs privilege, and without it the test is skipped. The 64k tmpfs fills long
    // before the 4000 XML rows are written.
    if (mount("tmpfs", point.constData(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here: " << std::generic_category().message(errno);
    // This unmounts on every exit from the test. Declared after dir, it runs before QTemporaryDir
    // removes the directory, and MNT_DETACH lets the unmount proceed even if the mount is still
    // busy.
    struct TUnmount
    {
        const QByteArray& Point;
        ~TUnmount() { umount2(Point.constData(), MNT_DETACH); }
    } unmount{point};
    TRootPtr root = MakeRoot("/big", 0, 0);
    for (int i = 0; i < 4000; ++i)
        AddDir(root.get(), "folder-with-a-long-name-" + std::to_string(i), 0, 0);
    const QString file = dir.filePath(QStringLiteral("big.xml"));
    WriteFile(file, "old content");
    QString message;
    try {
        TXmlTreeExport(root.get()).SaveToFile(file);
    } catch (const EExportFileError& error) {
        message = error.Message();
    }
    EXPECT_TRUE(message.endsWith(QStringLiteral("No space left on device"))) << message.toStdString();
    EXPECT_EQ(ReadFileBytes(file), QByteArray("old content"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList({"big.xml"}));
}

// A device that refuses every write.
class TFullDevice : public QIODevice
{
protected:
    // Reading is refused too; only the write path matters here.
    qint64 readData(char*, qint64) override { return -1; }
    // Every write fails with -1 and sets the error string, which the export must carry into
    // EStreamWriteError.
    qint64 writeData(const char*, qint64) override
    {
        setErrorString(QStringLiteral("device full"));
        return -1;
    }
};

TEST_F(Export, StreamThatRefusesWritesRaises)
{
    TRootPtr root = MakeExampleTree();
    TFullDevice device;
    // The device is opened write-only so that the failure comes from writeData and not from
    // writing to an unopened device.
    device.open(QIODevice::WriteOnly);
    try {
        TCsvTextExport(root.get()).SaveToStream(device);
        FAIL() << "no error";
    } catch (const EStreamWriteError& error) {
        // The message is exactly the device's error string, with nothing added.
        EXPECT_EQ(error.Message(), QStringLiteral("device full"));
    }
}

} // namespace
