#pragma once

#include "core/GnuGettext.h"
#include "core/TreeTypesExport.h"

#include <vector>

// An indented text tree: one line per folder with tree connectors, the size
// text and the file count.
class TTextTreeExport : public TTextExport
{
public:
    explicit TTextTreeExport(TDirNode* ARootNode);

    static QString GetFileExt() { return QStringLiteral(".txt"); }
    static QString GetFileDesc() { return _("Text File (Tree Structure)"); }
    static TExportFileType GetFileType() { return xfVisual; }

protected:
    void BeginNode(TExportStream& Stream) override;
    void EndNode(TExportStream& Stream) override;
    void WriteNode(TFileSystemNode* Node, TExportStream& Stream) override;

private:
    // Whether a folder follows Node in its parent's child list.
    bool HasNextDirSibling(TFileSystemNode* Node, size_t Depth);

    // The prefix of an export root that is not the top of its tree.
    static std::string AncestorPrefix(TFileSystemNode* Node);

    int FLevel = 0;
    // The prefix of the current line's children is built up level by level as
    // the walk goes down, so no line searches its ancestors' sibling lists.
    std::string FPrefix;
    size_t FBaseLength = 0; // the part of FPrefix that comes from the root's ancestors
    // Per depth: the parent whose children are being written at that depth and
    // the last folder in its child list (found once per parent).
    struct TLastDir
    {
        TFileSystemNode* Parent = nullptr;
        TFileSystemNode* LastDir = nullptr;
    };
    std::vector<TLastDir> FLastDirs;
    std::string FOneFileWord;
    std::string FManyFilesWord;
    std::string FLine; // reused for every line
};
