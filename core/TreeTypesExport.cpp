#include "core/TreeTypesExport.h"

#include "core/CsvTextExport.h"
#include "core/GnuGettext.h"
#include "core/HtmlTableExport.h"
#include "core/QxFileUtils.h"
#include "core/StringUtils.h"
#include "core/TextTreeExport.h"
#include "core/TreeTypes.h"
#include "core/XmlTreeExport.h"

#include "core/AtomicFileWriter.h"

#include <QFile>
#include <QIODevice>

// --- TExportStream ---

void TExportStream::Flush()
{
    if (!FDevice || FBuffer.empty())
        return;
    const qint64 written = FDevice->write(FBuffer.data(), static_cast<qint64>(FBuffer.size()));
    if (written != static_cast<qint64>(FBuffer.size()))
        throw EStreamWriteError(FDevice->errorString());
    FBuffer.clear();
}

// --- TTreeTypesExport ---

void TTreeTypesExport::SaveToFile(const QString& FileName)
{
    SaveToFile(QFile::encodeName(FileName).toStdString());
}

void TTreeTypesExport::SaveToFile(const std::string& FileBytes)
{
    // Made in full before the file is touched, then written to a temporary
    // file beside the target that replaces it only when complete: a failed
    // save never leaves a half-written file.
    const TExportBytes bytes = SaveToBytes();
    const TAtomicWriteResult result = WriteFileAtomically(FileBytes, bytes.Parts());
    if (result.Error != 0) {
        const QString FileName = QFile::decodeName(QByteArray::fromStdString(FileBytes));
        throw EExportFileError(ExportFileErrorText(FileName, result), FileName);
    }
}

void TTreeTypesExport::SaveToStream(QIODevice& Stream)
{
    // One export, one separator: read once rather than once per size.
    FDecimalSeparator = UserDecimalSeparator().toStdString();
    TExportStream stream(Stream);
    ExportTree(FRootNode, stream);
    stream.Flush();
}

TExportBytes TTreeTypesExport::SaveToBytes()
{
    FDecimalSeparator = UserDecimalSeparator().toStdString();
    TExportBytes bytes;
    TExportStream stream(bytes);
    ExportTree(FRootNode, stream);
    bytes.Complete();
    return bytes;
}

void TTreeTypesExport::SaveToHandOver(std::shared_ptr<TExportHandOver> AHandOver)
{
    FDecimalSeparator = UserDecimalSeparator().toStdString();
    TExportBytes bytes(std::move(AHandOver));
    TExportStream stream(bytes);
    ExportTree(FRootNode, stream);
    bytes.Complete();
}

QString ExportFileErrorText(const QString& AFileName, const TAtomicWriteResult& AResult)
{
    const QString text = AResult.FailedStep == TAtomicWriteResult::wsCreate
                             ? _("Cannot create file \"%1\". %2")
                             : _("Cannot write file \"%1\". %2");
    return text.arg(AFileName, SystemErrorText(AResult.Error));
}

void TTreeTypesExport::ExportTree(TDirNode* Node, TExportStream& Stream)
{
    FWrittenPaths.clear();
    WriteHeader(Stream);
    Walk(Node, Stream);
    WriteFooter(Stream);
}

const std::string& TTreeTypesExport::FullPathOf(const TFileSystemNode* Node)
{
    const TGroupNode* parent = Node->Parent();
    while (!FWrittenPaths.empty() && FWrittenPaths.back().Node != parent)
        FWrittenPaths.pop_back();
    // Below the fixed-drives root a drive's path is its own name; a parent
    // not written before (the export's root) gives the path the long way.
    if (FWrittenPaths.empty() || parent->FileType() == fstComputer || parent->FileType() == fstFileGroup) {
        FPath = Node->GetFullPathName();
    } else {
        FPath.resize(FWrittenPaths.back().Length);
        // Joined as GetFullPathName joins: never a doubled separator.
        AppendPathComponent(FPath, Node->NameView());
    }
    FWrittenPaths.push_back({Node, FPath.size()});
    return FPath;
}

void TTreeTypesExport::Walk(TDirNode* Node, TExportStream& Stream)
{
    // Depth-first with a stack of its own, so that a tree thousands of levels
    // deep cannot exhaust the call stack. The child list of every folder on
    // the current path stays locked while its subtree is written.
    struct TFrame
    {
        TGroupNode* Node;
        TMemNodeList* Children; // set once the lock is held
        int Index;
    };
    std::vector<TFrame> path;
    struct TUnlockOnExit
    {
        std::vector<TFrame>& Path;
        ~TUnlockOnExit()
        {
            for (auto it = Path.rbegin(); it != Path.rend(); ++it)
                if (it->Children)
                    it->Node->UnlockChildren();
        }
    } unlockOnExit{path};

    const auto enter = [&](TDirNode* dir) {
        BeginNode(Stream);
        WriteNode(dir, Stream);
        if (!dir->HasChildren()) {
            EndNode(Stream);
            return;
        }
        BeginChildNodes(Stream);
        path.push_back(TFrame{dir, nullptr, 0});
        path.back().Children = &dir->LockChildren();
    };

    if (!Node)
        return;
    enter(Node);
    while (!path.empty()) {
        TFrame& frame = path.back();
        if (frame.Index < frame.Children->Count()) {
            TFileSystemNode* child = frame.Children->Items(frame.Index++);
            // Files and groups of small files are not written, nor anything below them.
            if (auto* dir = dynamic_cast<TDirNode*>(child))
                enter(dir);
            continue;
        }
        frame.Children = nullptr;
        frame.Node->UnlockChildren();
        path.pop_back();
        EndChildNodes(Stream);
        EndNode(Stream);
    }
}

std::string TTreeTypesExport::FormatFileSize(int64_t Size) const
{
    // The program's own formatters are written straight as UTF-8 with the
    // separator of this export; the same text, without a QString per size.
    if (!FDecimalSeparator.empty()) {
        if (FFormatFileSizeProc == &FileSizeToStrTrunc)
            return FileSizeText(Size, false, FDecimalSeparator);
        if (FFormatFileSizeProc == &FileSizeToStrRound)
            return FileSizeText(Size, true, FDecimalSeparator);
    }
    if (FFormatFileSizeProc)
        return FFormatFileSizeProc(Size).toStdString();
    return std::to_string(Size);
}

// --- TExportRegistry ---

TExportClass TExportRegistry::GetExportClass(int Index) const
{
    if (Index < 0 || Index >= Count())
        throw EExportIndexError();
    return FExporters[static_cast<size_t>(Index)];
}

QString TExportRegistry::GetExtension(int Index) const
{
    return GetExportClass(Index)->GetFileExt();
}

QString TExportRegistry::GetExportFilters() const
{
    QString filters;
    for (const TExportClass exportClass : FExporters) {
        if (!filters.isEmpty())
            filters += QLatin1Char('|');
        const QString ext = exportClass->GetFileExt();
        filters += QStringLiteral("%1 (*%2)|*%2").arg(exportClass->GetFileDesc(), ext);
    }
    return filters;
}

QStringList TExportRegistry::GetExportNameFilters() const
{
    QStringList filters;
    for (const TExportClass exportClass : FExporters)
        filters += QStringLiteral("%1 (*%2)").arg(exportClass->GetFileDesc(), exportClass->GetFileExt());
    return filters;
}

TExportRegistry& ExportRegistry()
{
    static TExportRegistry registry;
    static const bool registered = [] {
        registry.RegisterExportClass(ExportClassOf<TCsvTextExport>());
        registry.RegisterExportClass(ExportClassOf<TTextTreeExport>());
        registry.RegisterExportClass(ExportClassOf<THtmlTableExport>());
        registry.RegisterExportClass(ExportClassOf<TXmlTreeExport>());
        registry.RegisterExportClass(ExportClassOf<TXmlTreeExport2>());
        return true;
    }();
    (void)registered;
    return registry;
}
