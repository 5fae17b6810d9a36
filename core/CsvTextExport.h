#pragma once

#include "core/GnuGettext.h"
#include "core/TreeTypesExport.h"

#include <QChar>

// One line per folder: path, size in bytes and file count, separated by the
// CSV separator (a comma unless changed).
class TCsvTextExport : public TTextExport
{
public:
    explicit TCsvTextExport(TDirNode* ARootNode);

    static QString GetFileExt() { return QStringLiteral(".csv"); }
    static QString GetFileDesc() { return _("CSV (Comma separated)"); }

    QChar CsvSeparator() const { return FCsvSeparator; }
    void SetCsvSeparator(QChar Value);

protected:
    void WriteNode(TFileSystemNode* Node, TExportStream& Stream) override;

private:
    QChar FCsvSeparator;
    std::string FSeparatorUtf8; // the separator as written
    std::string FLine;          // reused for every line
};
