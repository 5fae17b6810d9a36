/*
 * Writes a folder tree as an HTML 4.01 table. WriteHeader emits the doctype, inline style, title
 * and caption row, and leaves the table open. Each WriteNode call adds one row with the path,
 * formatted size, a gauge bar, a percent of the root's size and a file count. WriteFooter closes
 * the table and the page. Colours are kept as 0x00BBGGRR and turned into #RRGGBB by ColorToHtml;
 * every line ends with CRLF.
 */
#include "core/HtmlTableExport.h"

#include "core/ExportEscaping.h"
#include "core/ExportGeneratedBy.h"
#include "core/TreeTypes.h"

#include <QLocale>
#include <algorithm>
#include <cmath>

namespace {

// Colours as $00BBGGRR. The desktop's caption and border colours are fixed
// values, so that the file does not depend on the desktop it was made on.
constexpr uint32_t CaptionTextColor = 0x000000;     // #000000
constexpr uint32_t ActiveBorderColor = 0xB4B4B4;    // #B4B4B4
constexpr uint32_t ActiveCaptionColor = 0xD1B499;   // #99B4D1
constexpr uint32_t GaugeTextColor = 0x000000;       // black
constexpr uint32_t GaugeBorderColor = 0xE07603;     // #0376E0
constexpr uint32_t GaugeBackgroundColor = 0xFE9234; // #3492FE
constexpr uint32_t OddRowColor = 0xFFFFFF;
constexpr uint32_t EvenRowColor = 0xF0F0F0;

std::string CodeLine(const QString& Link)
{
    std::string line = "<code>";
    AppendExportText(line, Link.toStdString(), TExportTextKind::Plain);
    line += "</code>\r\n";
    return line;
}

// 100 x Ratio rounded (half to even) to one decimal, in the general format
// with the locale's decimal separator: 66.7, 100, 0.
std::string PercentText(double Ratio, const std::string& DecimalPoint)
{
    // Works in tenths: a Ratio of 0.6667 gives 666.7, nearbyint (round half to even in the default
    // mode) gives 667, and the text becomes "66" plus the separator plus "7". The clamp keeps the
    // cast to int64_t in range.
    const double tenths = std::nearbyint(std::clamp(Ratio * 100.0 * 10.0, -1e15, 1e15));
    const auto value = static_cast<int64_t>(tenths);
    const uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    std::string text = value < 0 ? "-" : "";
    text += std::to_string(magnitude / 10);
    // A zero tenths digit is left out, so a Ratio of 1 prints "100" and not "100.0".
    if (magnitude % 10 != 0) {
        text += DecimalPoint;
        text += static_cast<char>('0' + magnitude % 10);
    }
    return text;
}

} // namespace

std::string ColorToHtml(uint32_t Color)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    // The low byte is red. For example, 0xD1B499 splits into 0x99, 0xB4 and 0xD1 and prints as
    // "#99B4D1".
    const unsigned channels[3] = {Color & 0xFF, (Color >> 8) & 0xFF, (Color >> 16) & 0xFF};
    std::string text = "#";
    for (const unsigned channel : channels) {
        text += digits[channel >> 4];
        text += digits[channel & 0xF];
    }
    return text;
}

THtmlTableExport::THtmlTableExport(TDirNode* ARootNode)
    : TTextExport(ARootNode), FDecimalPoint(QLocale().decimalPoint().toStdString()),
      FOddRowStart("<tr bgcolor=\"" + ColorToHtml(OddRowColor) + "\"><td>"),
      FEvenRowStart("<tr bgcolor=\"" + ColorToHtml(EvenRowColor) + "\"><td>")
{
}

void THtmlTableExport::WriteHeader(TExportStream& Stream)
{
    std::string root;
    // Without a root node, the title and the heading get an empty path.
    if (RootNode())
        AppendExportText(root, RootNode()->GetFullPathName(), TExportTextKind::Html);
    std::string generated;
    AppendExportText(generated, GetGeneratedByText().toStdString(), TExportTextKind::Plain);
    // Column captions go through _ before they are written.
    const auto header = [](const char* key) { return _(key).toStdString(); };

    std::string text;
    text += "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\"\r\n";
    text += "\t\"http://www.w3.org/TR/html4/loose.dtd\">\r\n";
    // The generated-by text is placed inside an HTML comment at the top of the file.
    text += "<!-- " + generated + " -->\r\n";
    text += "<html>\r\n";
    text += "<head>\r\n";
    text += "\t<meta http-equiv=\"content-type\" content=\"text/html; charset=utf-8\">\r\n";
    text += "\t<title>Quorvex - " + root + "</title>\r\n";
    text += "\t<style type=\"text/css\">\r\n";
    text += "<!--\r\n";
    text += "body { font-family:Arial,sans-serif; }\r\n";
    text += "h1 { font-size:1.2em; }\r\n";
    text += "th { color: " + ColorToHtml(CaptionTextColor) + "; }\r\n";
    text += "td { font-size:0.7em; font-family:Tahoma,Arial,sans-serif; }\r\n";
    text += "table.gauge { empty-cells:show; }\r\n";
    text += "td.gauge { color: " + ColorToHtml(GaugeTextColor) + "; border: 1px solid " +
            ColorToHtml(GaugeBorderColor) + "; background-color: " + ColorToHtml(GaugeBackgroundColor) +
            "; }\r\n";
    text += "-->\r\n";
    text += "\t</style>\r\n";
    text += "</head>\r\n";
    text += "<body>\r\n";
    text += CodeLine(GetGeneratedByLink());
    text += "<h1>" + root + "</h1>\r\n";
    text +=
        "<table cellpadding=\"3\" cellspacing=\"1\" bgcolor=\"" + ColorToHtml(ActiveBorderColor) + "\">\r\n";
    text += "<tr bgcolor=\"" + ColorToHtml(ActiveCaptionColor) + "\"><th>" + header("Folder") + "</th><th>" +
            header("Size") + "</th><th>" + header("Percent") + "</th><th>" + header("Files") +
            "</th></tr>\r\n";
    WriteString(Stream, text);
}

void THtmlTableExport::WriteFooter(TExportStream& Stream)
{
    WriteString(Stream, "</table>\r\n" + CodeLine(GetGeneratedByLink()) + "</body></html>\r\n");
}

void THtmlTableExport::WriteNode(TFileSystemNode* Node, TExportStream& Stream)
{
    FAlternate = !FAlternate;
    // Read once: the sizes of a folder still being scanned change between reads.
    const int64_t size = Node->GetSize();
    const int64_t rootSize = RootNode()->GetSize();
    // A root size of 0 gives a ratio of 0 instead of dividing by zero. For example, a size of 250
    // under a root of 1000 gives 0.25, a width of 25 and "25%".
    const double ratio = rootSize > 0 ? static_cast<double>(size) / static_cast<double>(rootSize) : 0.0;
    // Clamped: a size read while a scan still runs may exceed the root's.
    const auto width = static_cast<int64_t>(std::nearbyint(std::clamp(ratio * 100.0, -1e15, 1e15)));

    // FAlternate flips on every row, so consecutive rows switch between the two prebuilt row
    // starts. Assigning into FLine reuses its buffer from row to row.
    FLine = FAlternate ? FOddRowStart : FEvenRowStart;
    AppendExportText(FLine, FullPathOf(Node), TExportTextKind::Html);
    FLine += "</td><td align=\"right\">";
    AppendExportText(FLine, FormatFileSize(size), TExportTextKind::Html);
    FLine += "</td><td><table class=\"gauge\" cellpadding=\"0\" cellspacing=\"0\"><tr><td class=\"gauge\" "
             "width=\"";
    FLine += std::to_string(width);
    FLine += "\"></td><td>&nbsp;";
    FLine += PercentText(ratio, FDecimalPoint);
    FLine += "%</td></tr></table></td><td align=\"right\">";
    FLine += std::to_string(Node->FileCount());
    FLine += "</td></tr>\r\n";
    WriteString(Stream, FLine);
}
