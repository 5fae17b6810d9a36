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

namespace {

// The export stream's view of an atomic file: a failed write carries the
// system's reason ("No space left on device"), which Qt's files leave out
// when the disk fills in the middle of a write.
class TAtomicFileDevice : public QIODevice
{
public:
    explicit TAtomicFileDevice(TAtomicFileWriter& Writer) : FWriter(Writer) {}

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* Data, qint64 Size) override
    {
        if (const int error = FWriter.Write(Data, size_t(Size)); error != 0) {
            setErrorString(SystemErrorText(error));
            return -1;
        }
        return Size;
    }

private:
    TAtomicFileWriter& FWriter;
};

} // namespace

// --- TExportStream ---

void TExportStream::Flush()
{
    if (FBuffer.empty())
        return;
    const qint64 written = FDevice.write(FBuffer.data(), static_cast<qint64>(FBuffer.size()));
    if (written != static_cast<qint64>(FBuffer.size()))
        throw EStreamWriteError(FDevice.errorString());
    FBuffer.clear();
}

// --- TTreeTypesExport ---

void TTreeTypesExport::SaveToFile(const QString& FileName)
{
    SaveToFile(QFile::encodeName(FileName).toStdString());
}

void TTreeTypesExport::SaveToFile(const std::string& FileBytes)
{
    const QString FileName = QFile::decodeName(QByteArray::fromStdString(FileBytes));
    // The export goes to a temporary file beside the target that replaces it
    // only when complete: a failed save never leaves a half-written file.
    TAtomicFileWriter writer(FileBytes);
    if (const int error = writer.Open(); error != 0)
        throw EExportFileError(_("Cannot create file \"%1\". %2").arg(FileName, SystemErrorText(error)),
                               FileName);
    TAtomicFileDevice device(writer);
    device.open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    try {
        SaveToStream(device);
    } catch (const EStreamWriteError& error) {
        throw EExportFileError(_("Cannot write file \"%1\". %2").arg(FileName, error.Message()), FileName);
    }
    // A full disk may show only when the data is synced.
    if (const int error = writer.Commit(); error != 0)
        throw EExportFileError(_("Cannot write file \"%1\". %2").arg(FileName, SystemErrorText(error)),
                               FileName);
}

void TTreeTypesExport::SaveToStream(QIODevice& Stream)
{
    // One export, one separator: read once rather than once per size.
    FDecimalSeparator = UserDecimalSeparator().toStdString();
    TExportStream stream(Stream);
    ExportTree(FRootNode, stream);
    stream.Flush();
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
