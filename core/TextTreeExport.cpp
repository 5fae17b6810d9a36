#include "core/TextTreeExport.h"

#include "core/StringUtils.h"
#include "core/TreeTypes.h"

namespace {

constexpr std::string_view RootConnector = "   ";
constexpr std::string_view MiddleConnector = "   |-- ";
constexpr std::string_view LastConnector = "   `-- ";
constexpr std::string_view PrefixWithBar = "   |";
constexpr std::string_view PrefixBlank = "    ";
constexpr size_t PrefixStep = 4;

} // namespace

TTextTreeExport::TTextTreeExport(TDirNode* ARootNode)
    : TTextExport(ARootNode), FOneFileWord(_("file").toStdString()), FManyFilesWord(_("files").toStdString())
{
}

void TTextTreeExport::BeginNode(TExportStream&)
{
    ++FLevel;
}

void TTextTreeExport::EndNode(TExportStream&)
{
    --FLevel;
}

bool TTextTreeExport::HasNextDirSibling(TFileSystemNode* Node, size_t Depth)
{
    TGroupNode* parent = Node->Parent();
    if (!parent)
        return false;
    if (FLastDirs.size() <= Depth)
        FLastDirs.resize(Depth + 1);
    TLastDir& entry = FLastDirs[Depth];
    if (entry.Parent != parent) {
        entry.Parent = parent;
        entry.LastDir = nullptr;
        // The walk holds this lock already while it visits the children; the
        // lock is recursive, and taking it here keeps the search safe on its own.
        const TChildListLock lock(parent);
        for (int i = lock.List().Count() - 1; i >= 0; --i)
            if (dynamic_cast<TDirNode*>(lock.List().Items(i))) {
                entry.LastDir = lock.List().Items(i);
                break;
            }
    }
    return entry.LastDir && entry.LastDir != Node;
}

std::string TTextTreeExport::AncestorPrefix(TFileSystemNode* Node)
{
    // Only an export that starts below the scan's root has ancestors here.
    std::vector<TFileSystemNode*> ancestors;
    for (TFileSystemNode* p = Node->Parent(); p; p = p->Parent())
        ancestors.push_back(p);
    std::string prefix;
    for (auto it = ancestors.rbegin(); it != ancestors.rend(); ++it)
        prefix += (*it)->GetNextSiblingType<TDirNode>() ? PrefixWithBar : PrefixBlank;
    return prefix;
}

void TTextTreeExport::WriteNode(TFileSystemNode* Node, TExportStream& Stream)
{
    const size_t depth = FLevel > 0 ? static_cast<size_t>(FLevel - 1) : 0;
    // A new parent at the next depth starts with this node's children.
    if (FLastDirs.size() > depth + 1)
        FLastDirs[depth + 1] = TLastDir{};
    const bool hasNextDir = HasNextDirSibling(Node, depth);

    if (depth == 0) {
        FPrefix = AncestorPrefix(Node);
        FBaseLength = FPrefix.size();
    }
    FPrefix.resize(FBaseLength + depth * PrefixStep, ' ');
    FLine.assign(FPrefix);
    if (!Node->Parent())
        FLine += RootConnector;
    else
        FLine += hasNextDir ? MiddleConnector : LastConnector;
    // The name's bytes as the file system has them (not repaired to UTF-8, as
    // CSV); each line holds one name: control characters show as visible marks.
    AppendVisibleControlChars(FLine, Node->NameView());
    FLine += "   (";
    // A size text is ours, valid UTF-8 from a QString or digits: written as it is.
    FLine += FormatFileSize(Node->GetSize());
    FLine += ", ";
    const int count = Node->FileCount();
    FLine += std::to_string(count);
    FLine += ' ';
    FLine += count == 1 ? FOneFileWord : FManyFilesWord;
    FLine += ")\r\n";
    WriteString(Stream, FLine);

    FPrefix += hasNextDir ? PrefixWithBar : PrefixBlank;
}
