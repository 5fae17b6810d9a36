/*
 * Writes a scanned folder tree as XML in two layouts, as overrides of the TTextExport hooks: a
 * header, then for each folder a begin, its own data, its children between BeginChildNodes and
 * EndChildNodes, and an end, then a footer. Both classes share WriteLine, FLevel (the nesting
 * depth that sets the indent) and FLine (one buffer rebuilt for every element). Every hook that
 * raises FLevel has a partner that lowers it again, so a folder's calls leave FLevel where they
 * found it.
 */
#include "core/XmlTreeExport.h"

#include "core/ExportEscaping.h"
#include "core/ExportGeneratedBy.h"
#include "core/ProductInfo.h"
#include "core/TreeTypes.h"

#include <algorithm>

void TXmlTreeExport::WriteLine(TExportStream& Stream, std::string_view Text, int Level)
{
    // Without PrettyXml nothing is indented and no line end is written, so the tree follows the
    // header as one long line.
    if (!FPrettyXml) {
        WriteString(Stream, Text);
        return;
    }
    // The indent from a line of spaces, not a new string for each line.
    static constexpr std::string_view spaces = "                                                                ";
    // The level is clamped at 0, so a negative level writes no indent; for example, level 3 gives
    // 12 blanks, and an indent longer than the line of spaces is written in several pieces.
    for (size_t indent = static_cast<size_t>(std::max(Level, 0)) * 4; indent > 0;) {
        const size_t count = std::min(indent, spaces.size());
        WriteString(Stream, spaces.substr(0, count));
        indent -= count;
    }
    WriteString(Stream, Text);
    WriteString(Stream, "\r\n");
}

void TXmlTreeExport::WriteHeader(TExportStream& Stream)
{
    // The generated-by text is escaped as plain text, but the web address is inserted as it
    // stands.
    std::string comment = "<!-- ";
    AppendExportText(comment, GetGeneratedByText().toStdString(), TExportTextKind::Plain);
    comment += " (";
    comment += MakerWebAddress;
    comment += ") -->\r\n";
    // The XML declaration must come first in the document, so it precedes the comment.
    WriteString(Stream, "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n");
    WriteString(Stream, comment);
    // Opens the root element at level 0; WriteFooter closes it.
    WriteLine(Stream, "<Quorvex>", 0);
}

void TXmlTreeExport::WriteFooter(TExportStream& Stream)
{
    WriteLine(Stream, "</Quorvex>", 0);
}

void TXmlTreeExport::BeginNode(TExportStream& Stream)
{
    WriteLine(Stream, "<dir>", FLevel);
    ++FLevel;
}

void TXmlTreeExport::WriteNode(TFileSystemNode* Node, TExportStream& Stream)
{
    // Name and size are escaped for element text; the count is a plain number and needs no
    // escaping.
    FLine = "<name>";
    AppendExportText(FLine, Node->NameView(), TExportTextKind::XmlText);
    FLine += "</name>";
    WriteLine(Stream, FLine, FLevel);
    FLine = "<size>";
    AppendExportText(FLine, FormatFileSize(Node->GetSize()), TExportTextKind::XmlText);
    FLine += "</size>";
    WriteLine(Stream, FLine, FLevel);
    FLine = "<count>";
    FLine += std::to_string(Node->FileCount());
    FLine += "</count>";
    WriteLine(Stream, FLine, FLevel);
}

void TXmlTreeExport::BeginChildNodes(TExportStream& Stream)
{
    WriteLine(Stream, "<subdirs>", FLevel);
    ++FLevel;
}

void TXmlTreeExport::EndChildNodes(TExportStream& Stream)
{
    // The level drops before the write, so the closing tag lines up with its opening tag.
    --FLevel;
    WriteLine(Stream, "</subdirs>", FLevel);
}

void TXmlTreeExport::EndNode(TExportStream& Stream)
{
    --FLevel;
    WriteLine(Stream, "</dir>", FLevel);
}

// Version 2 writes nothing here and only deepens the level, because WriteNode writes the whole
// opening tag with attributes. Each <dir> line therefore sits where the first layout's <name> line
// would.
void TXmlTreeExport2::BeginNode(TExportStream&)
{
    ++FLevel;
}

void TXmlTreeExport2::WriteNode(TFileSystemNode* Node, TExportStream& Stream)
{
    // Attribute escaping is used here, so a quote in a name cannot end the attribute value.
    FLine = "<dir name=\"";
    AppendExportText(FLine, Node->NameView(), TExportTextKind::XmlAttribute);
    FLine += "\" size=\"";
    AppendExportText(FLine, FormatFileSize(Node->GetSize()), TExportTextKind::XmlAttribute);
    FLine += "\" filecount=\"";
    FLine += std::to_string(Node->FileCount());
    FLine += "\">";
    WriteLine(Stream, FLine, FLevel);
}

void TXmlTreeExport2::BeginChildNodes(TExportStream&)
{
    ++FLevel;
}

void TXmlTreeExport2::EndChildNodes(TExportStream&)
{
    --FLevel;
}

void TXmlTreeExport2::EndNode(TExportStream& Stream)
{
    // The write comes before the decrement (the reverse of the first layout) because BeginNode
    // raised the level before WriteNode wrote the opening tag, so both tags share one level.
    WriteLine(Stream, "</dir>", FLevel);
    --FLevel;
}
