#pragma once

#include "core/ExportBytes.h"
#include "core/SysUtils.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class QIODevice;
class TDirNode;
class TExportHandOver;
class TFileSystemNode;
class TTreeTypesExport;

// What a format is for: xfVisual formats show sizes as text for people and get
// the size formatter of the settings; the others write plain byte counts.
enum TExportFileType : uint8_t
{
    xfUndefined,
    xfData,
    xfVisual,
};

// The size formatter a visual format is given (same form as TFileSizeStrProc).
using TFormatFileSizeProc = QString (*)(int64_t ASize);

// Raised when the bytes of an export cannot be handed to the output device.
class EStreamWriteError : public Exception
{
public:
    using Exception::Exception;
};

// Raised by SaveToFile when the file cannot be created or written; the text
// names the file. An existing file of that name is left as it was.
class EExportFileError : public Exception
{
public:
    EExportFileError(const QString& message, QString fileName)
        : Exception(message), FFileName(std::move(fileName))
    {
    }
    const QString& FileName() const { return FFileName; }

private:
    QString FFileName;
};

// Output of a writer: collects the bytes and hands them to the device in large
// blocks, so that writing a million lines does not cost a million device calls;
// or keeps them all in memory (TExportBytes).
class TExportStream
{
public:
    explicit TExportStream(QIODevice& Device) : FDevice(&Device) {}
    explicit TExportStream(TExportBytes& Target) : FBytes(&Target) {}
    TExportStream(const TExportStream&) = delete;
    TExportStream& operator=(const TExportStream&) = delete;

    void Write(std::string_view Bytes)
    {
        if (FBytes) {
            FBytes->Append(Bytes);
            return;
        }
        FBuffer.append(Bytes);
        if (FBuffer.size() >= FlushSize)
            Flush();
    }
    // Hands the collected bytes to the device; raises EStreamWriteError.
    // Nothing to do in memory.
    void Flush();

private:
    static constexpr size_t FlushSize = 256 * 1024;
    QIODevice* FDevice = nullptr;
    TExportBytes* FBytes = nullptr;
    std::string FBuffer;
};

// A writer class as the registry holds it: what the class answers without an
// object, and how to make a writer of it.
struct TExportClassInfo
{
    QString (*GetFileExt)();
    QString (*GetFileDesc)();
    TExportFileType (*GetFileType)();
    std::unique_ptr<TTreeTypesExport> (*Create)(TDirNode* ARootNode);
};
using TExportClass = const TExportClassInfo*;

// The class reference of writer class T.
template <class T> TExportClass ExportClassOf()
{
    static const TExportClassInfo info{&T::GetFileExt, &T::GetFileDesc, &T::GetFileType,
                                       [](TDirNode* ARootNode) -> std::unique_ptr<TTreeTypesExport> {
                                           return std::make_unique<T>(ARootNode);
                                       }};
    return &info;
}

// Base of the export writers: walks the folders below the root node and calls
// the writing steps each format fills in. Every writer class also declares the
// static functions GetFileExt and GetFileDesc; GetFileType defaults here.
class TTreeTypesExport
{
public:
    explicit TTreeTypesExport(TDirNode* ARootNode) : FRootNode(ARootNode) {}
    virtual ~TTreeTypesExport() = default;
    TTreeTypesExport(const TTreeTypesExport&) = delete;
    TTreeTypesExport& operator=(const TTreeTypesExport&) = delete;

    static TExportFileType GetFileType() { return xfUndefined; }

    TDirNode* RootNode() const { return FRootNode; }
    TFormatFileSizeProc FormatFileSizeProc() const { return FFormatFileSizeProc; }
    void SetFormatFileSizeProc(TFormatFileSizeProc Value) { FFormatFileSizeProc = Value; }

    // Writes the export to a temporary file beside FileName and renames it
    // when complete (synced first); on failure raises EExportFileError (or
    // the error of the tree), whose text gives the system's reason, and
    // leaves an existing file untouched. The whole export is made in memory
    // first (SaveToBytes), then written (WriteFileAtomically).
    void SaveToFile(const QString& FileName);
    // The same for a file named by the file system's bytes (any name).
    void SaveToFile(const std::string& FileBytes);
    // Writes the export into Stream; raises EStreamWriteError when the device fails.
    void SaveToStream(QIODevice& Stream);
    // The bytes of the export file: the tree is walked now, and only now.
    TExportBytes SaveToBytes();
    // The same, each block handed to AHandOver's writer as soon as it is
    // full, so that the file is written meanwhile; an error raised here
    // gives the file up (nothing is written).
    void SaveToHandOver(std::shared_ptr<TExportHandOver> AHandOver);

protected:
    virtual void BeginChildNodes(TExportStream&) {}
    virtual void BeginNode(TExportStream&) {}
    virtual void WriteHeader(TExportStream&) {}
    virtual void WriteFooter(TExportStream&) {}
    virtual void EndChildNodes(TExportStream&) {}
    virtual void EndNode(TExportStream&) {}
    virtual void WriteNode(TFileSystemNode* Node, TExportStream& Stream) = 0;

    void ExportTree(TDirNode* Node, TExportStream& Stream);
    // The size as text: the formatter's text when one is set, else plain digits.
    std::string FormatFileSize(int64_t Size) const;
    static void WriteString(TExportStream& Stream, std::string_view S) { Stream.Write(S); }
    // The node's GetFullPathName, for the folder being written: built from
    // its parent's path, which the depth-first walk wrote just before, instead
    // of from every ancestor again. Valid until the next call.
    const std::string& FullPathOf(const TFileSystemNode* Node);

private:
    void Walk(TDirNode* Node, TExportStream& Stream);

    // The paths of the folders written on the way down to the current one:
    // each folder with the length of its path in FPath.
    struct TWrittenPath
    {
        const TFileSystemNode* Node;
        size_t Length;
    };
    std::vector<TWrittenPath> FWrittenPaths;
    std::string FPath;

    TDirNode* FRootNode;
    TFormatFileSizeProc FFormatFileSizeProc = nullptr;
    std::string FDecimalSeparator; // the user's, read when an export starts
};

// The text of the error SaveToFile raises when the file AFileName could not
// be written: the step that failed (create or write) and the system's reason.
struct TAtomicWriteResult;
QString ExportFileErrorText(const QString& AFileName, const TAtomicWriteResult& AResult);

// Base of the text formats (all of them); it adds nothing of its own.
class TTextExport : public TTreeTypesExport
{
public:
    using TTreeTypesExport::TTreeTypesExport;
};

// Raised for a list index outside the list.
class EExportIndexError : public Exception
{
public:
    EExportIndexError() : Exception(QStringLiteral("Range check error")) {}
};

// The writer classes in registration order: the order of the save dialog's
// list and the meaning of its 1-based filter index.
class TExportRegistry
{
public:
    TExportRegistry(const TExportRegistry&) = delete;
    TExportRegistry& operator=(const TExportRegistry&) = delete;

    void RegisterExportClass(TExportClass AClass) { FExporters.push_back(AClass); }
    int Count() const { return static_cast<int>(FExporters.size()); }
    // Both raise EExportIndexError for an index outside the list.
    TExportClass GetExportClass(int Index) const;
    QString GetExtension(int Index) const;
    // "Desc (*.ext)|*.ext|..." over all classes in order.
    QString GetExportFilters() const;
    // The same list as name filters of a Qt file dialog ("Desc (*.ext)"), in order.
    QStringList GetExportNameFilters() const;

private:
    friend TExportRegistry& ExportRegistry();
    TExportRegistry() = default;

    std::vector<TExportClass> FExporters;
};

// The registry, created with its five writers on first use. Only this makes one.
TExportRegistry& ExportRegistry();
