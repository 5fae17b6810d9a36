/*
 * Builds one CSV line per folder node: the full path and the formatted size, each passed through
 * AppendCsvField with the separator, then the file count, ending in CRLF and written with
 * WriteString.
 */
#include "core/CsvTextExport.h"

#include "core/ExportEscaping.h"
#include "core/TreeTypes.h"

TCsvTextExport::TCsvTextExport(TDirNode* ARootNode) : TTextExport(ARootNode)
{
    SetCsvSeparator(QLatin1Char(','));
}

void TCsvTextExport::SetCsvSeparator(QChar Value)
{
    FCsvSeparator = Value;
    // Kept as UTF-8 bytes so each line appends the separator without converting the QChar again.
    FSeparatorUtf8 = QString(Value).toStdString();
}

void TCsvTextExport::WriteNode(TFileSystemNode* Node, TExportStream& Stream)
{
    FLine.clear();
    AppendCsvField(FLine, FullPathOf(Node), FSeparatorUtf8);
    FLine += FSeparatorUtf8;
    // A size formatter's text may hold the separator (a decimal comma).
    AppendCsvField(FLine, FormatFileSize(Node->GetSize()), FSeparatorUtf8);
    FLine += FSeparatorUtf8;
    // A count holds only digits, so it goes in without escaping.
    FLine += std::to_string(Node->FileCount());
    FLine += "\r\n";
    WriteString(Stream, FLine);
}
