#include "core/QxFileUtils.h"
#include "core/TreeTypes.h"
#include "core/TreeTypesExport.h"

#include <QBuffer>
#include <QXmlStreamReader>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

namespace {

struct TNodeTreeDeleter
{
    void operator()(TFileSystemNode* Node) const { FreeNodeTree(Node); }
};

QByteArray Export(int Index, TDirNode* Root)
{
    const TExportClass exportClass = ExportRegistry().GetExportClass(Index);
    std::unique_ptr<TTreeTypesExport> writer = exportClass->Create(Root);
    if (exportClass->GetFileType() == xfVisual)
        writer->SetFormatFileSizeProc(FileSizeToStrTrunc);
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    writer->SaveToStream(buffer);
    return buffer.data();
}

// Number of folder elements in an XML v2.0 export; -1 when it does not parse.
int CountXmlDirs(const QByteArray& Bytes)
{
    QXmlStreamReader reader(Bytes);
    int dirs = 0;
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement() && reader.name() == QLatin1String("dir"))
            ++dirs;
    }
    return reader.hasError() ? -1 : dirs;
}

// The export runs in the main thread while a scan thread keeps adding folders
// and files: every export is complete and well-formed, and it sees the tree
// grow, never shrink.
TEST(ExportConcurrency, ExportWhileAScanThreadAddsFolders)
{
    std::unique_ptr<TRootDirNode, TNodeTreeDeleter> root(new TRootDirNode());
    root->SetName("/live");
    root->SetScanning(true);
    constexpr int FolderCount = 3000;
    std::atomic<bool> done{false};

    std::thread scanner([&] {
        std::vector<TGroupNode*> folders{root.get()};
        uint32_t random = 12345;
        for (int i = 0; i < FolderCount; ++i) {
            random = random * 1103515245u + 12345u;
            TGroupNode* parent = folders[(random >> 8) % folders.size()];
            TDirNode* dir = parent->AddChildDir();
            dir->SetName("d" + std::to_string(i));
            dir->SetSize(i);
            dir->SetFileCount(1);
            auto* file = new TFileNode("f");
            file->SetSize(i);
            parent->AddChildNode(file);
            folders.push_back(dir);
        }
        done.store(true);
    });

    int previous = 0;
    int exports = 0;
    bool finished = false;
    while (!finished) {
        finished = done.load();
        const int dirs = CountXmlDirs(Export(4, root.get()));
        ASSERT_GE(dirs, previous);
        previous = dirs;
        EXPECT_FALSE(Export(1, root.get()).isEmpty());
        EXPECT_TRUE(Export(2, root.get()).endsWith("</body></html>\r\n"));
        ++exports;
    }
    scanner.join();
    EXPECT_EQ(previous, FolderCount + 1);
    EXPECT_GE(exports, 1);
    root->SetScanning(false);
}

} // namespace
