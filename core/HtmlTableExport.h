#pragma once

#include "core/GnuGettext.h"
#include "core/TreeTypesExport.h"

// An HTML 4.01 table: one row per folder with path, size text, a percentage
// gauge relative to the root and the file count.
class THtmlTableExport : public TTextExport
{
public:
    explicit THtmlTableExport(TDirNode* ARootNode);

    static QString GetFileExt() { return QStringLiteral(".html"); }
    static QString GetFileDesc() { return _("HTML File"); }
    static TExportFileType GetFileType() { return xfVisual; }

protected:
    void WriteHeader(TExportStream& Stream) override;
    void WriteFooter(TExportStream& Stream) override;
    void WriteNode(TFileSystemNode* Node, TExportStream& Stream) override;

private:
    bool FAlternate = false;
    std::string FDecimalPoint; // the user's, for the percentages
    std::string FOddRowStart;  // a row's text up to its first cell's, made once
    std::string FEvenRowStart;
    std::string FLine;         // reused for every row
};

// "#RRGGBB" of a colour given as $00BBGGRR (red in the low byte).
std::string ColorToHtml(uint32_t Color);
