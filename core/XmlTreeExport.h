#pragma once

#include "core/GnuGettext.h"
#include "core/TreeTypesExport.h"

// The tree as nested <dir> elements with <name>, <size>, <count> and
// <subdirs> child elements, all on one line unless PrettyXml is set.
class TXmlTreeExport : public TTextExport
{
public:
    using TTextExport::TTextExport;

    static QString GetFileExt() { return QStringLiteral(".xml"); }
    static QString GetFileDesc() { return _("XML File"); }

    bool PrettyXml() const { return FPrettyXml; }
    void SetPrettyXml(bool Value) { FPrettyXml = Value; }

protected:
    void BeginChildNodes(TExportStream& Stream) override;
    void BeginNode(TExportStream& Stream) override;
    void WriteHeader(TExportStream& Stream) override;
    void WriteFooter(TExportStream& Stream) override;
    void EndChildNodes(TExportStream& Stream) override;
    void EndNode(TExportStream& Stream) override;
    void WriteNode(TFileSystemNode* Node, TExportStream& Stream) override;

    // Writes Text; with PrettyXml indented by 4 blanks per level and ended by CR LF.
    void WriteLine(TExportStream& Stream, std::string_view Text, int Level);

    int FLevel = 0;
    std::string FLine; // reused for every element

private:
    bool FPrettyXml = false;
};

// Version 2.0: one <dir name size filecount> element per folder, sub-folders
// nested directly in it.
class TXmlTreeExport2 : public TXmlTreeExport
{
public:
    using TXmlTreeExport::TXmlTreeExport;

    static QString GetFileDesc() { return _("XML File v2.0"); }

protected:
    void BeginChildNodes(TExportStream& Stream) override;
    void BeginNode(TExportStream& Stream) override;
    void EndChildNodes(TExportStream& Stream) override;
    void EndNode(TExportStream& Stream) override;
    void WriteNode(TFileSystemNode* Node, TExportStream& Stream) override;
};
