#include "core/ExportBytes.h"
#include "core/QxFileUtils.h"
#include "core/TreeTypes.h"
#include "core/TreeTypesExport.h"
#include "tests/support/SupportTreeBuilder.h"

#include <QBuffer>
#include <QXmlStreamReader>
#include <atomic>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>

namespace {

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
    // Half-way, the adding thread waits for one whole export of the
    // half-built tree, so exports and growth surely overlap.
    std::mutex gateMutex;
    std::condition_variable gate;
    bool halfWay = false;
    int halfWayDirs = -1;

    std::thread scanner([&] {
        std::vector<TGroupNode*> folders{root.get()};
        uint32_t random = 12345;
        for (int i = 0; i < FolderCount; ++i) {
            if (i == FolderCount / 2) {
                std::unique_lock lock(gateMutex);
                halfWay = true;
                gate.wait(lock, [&] { return halfWayDirs >= 0; });
            }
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
    bool finished = false;
    while (!finished) {
        finished = done.load();
        bool atHalfWay = false;
        {
            std::lock_guard lock(gateMutex);
            atHalfWay = halfWay && halfWayDirs < 0;
        }
        const int dirs = CountXmlDirs(Export(4, root.get()));
        if (atHalfWay) {
            std::lock_guard lock(gateMutex);
            halfWayDirs = dirs;
            gate.notify_all();
        }
        ASSERT_GE(dirs, previous);
        previous = dirs;
        EXPECT_FALSE(Export(1, root.get()).isEmpty());
        EXPECT_TRUE(Export(2, root.get()).endsWith("</body></html>\r\n"));
    }
    scanner.join();
    EXPECT_EQ(previous, FolderCount + 1);
    // The export at half-way holds the root and the folders added by then.
    EXPECT_EQ(halfWayDirs, 1 + FolderCount / 2);
    root->SetScanning(false);
}

// Blocks made ahead by the worker are handed over whole and in order: while
// appending, after a move in the middle, and after Complete, which stops it.
TEST(ExportBytesConcurrency, BlocksMadeAheadKeepTheOrder)
{
    constexpr size_t block = size_t{2} << 20;
    std::string expected(9 * block + 333, ' ');
    for (size_t i = 0; i < expected.size(); ++i)
        expected[i] = static_cast<char>('a' + i % 23);
    const std::string_view all(expected);
    TExportBytes bytes;
    size_t at = 0;
    for (; at < 4 * block; at += 101)
        bytes.Append(all.substr(at, 101));
    TExportBytes moved = std::move(bytes);
    for (; at < 7 * block; at += 4099)
        moved.Append(all.substr(at, 4099));
    moved.Complete();
    moved.Append(all.substr(at));
    EXPECT_EQ(moved.Size(), expected.size());
    EXPECT_TRUE(moved.ToString() == expected);
}

} // namespace
