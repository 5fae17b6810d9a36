// quorvex-bench refresh: the time of one refresh of the tree grid
// (RefreshTree) for a tree of 1,000,000 nodes, with 1,000 and then 10,000
// rows materialised. The cost should follow the rows, not the tree. The grid
// shows its icons as in the window: folder list and icon thread on.
#include "app/QxSettings.h"
#include "app/TreeGridContent.h"
#include "bench/BenchCommand.h"
#include "bench/BenchScan.h"
#include "core/GuiThreadQueue.h"
#include "core/TreeTypes.h"
#include "shell/ShellFileIcons.h"
#include "shell/ShellFolderList.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int FolderCount = 1000;
constexpr int FilesPerFolder = 999; // 1 root + 1,000 folders + 999,000 files

// Median of a few timed rebuilds, in milliseconds.
double TimeRefresh(TTreeGridContent& Content)
{
    std::vector<double> times;
    for (int i = 0; i < 7; ++i) {
        const auto start = std::chrono::steady_clock::now();
        Content.RefreshTree();
        const auto stop = std::chrono::steady_clock::now();
        times.push_back(std::chrono::duration<double, std::milli>(stop - start).count());
        QApplication::processEvents();
    }
    return Median(std::move(times));
}

int RunRefresh(const std::vector<std::string>&)
{
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));

    auto* root = new TRootDirNode();
    root->SetName("/bench");
    std::vector<TDirNode*> folders;
    folders.reserve(FolderCount);
    int64_t total = 0;
    for (int d = 0; d < FolderCount; ++d) {
        TDirNode* dir = root->AddChildDir();
        dir->SetName("folder" + std::to_string(d));
        dir->SetEmpty(false);
        std::vector<TFileSystemNode*> files;
        files.reserve(FilesPerFolder);
        int64_t size = 0;
        for (int f = 0; f < FilesPerFolder; ++f) {
            auto* file = new TFileNode("file" + std::to_string(f));
            file->SetSize((f * 7919 + d * 104729) % 1000000);
            file->SetTimestamp(TTimestamp(1600000000 + f));
            size += file->GetSize();
            files.push_back(file);
        }
        dir->AddChildNodes(files.data(), files.size());
        dir->SetSize(size);
        dir->SetFileCount(FilesPerFolder);
        total += size;
        folders.push_back(dir);
    }
    root->SetSize(total);
    root->SetFileCount(FolderCount * FilesPerFolder);

    double rows1000 = 0;
    double rows10000 = 0;
    {
        // The grid as the window shows it, in a frame of the window's size.
        QWidget frame;
        auto* layout = new QVBoxLayout(&frame);
        TGuiThreadQueue queue;
        TShellFolderList shellFolders(queue);
        TShellFileIcons fileIcons(queue);
        TTreeGridContent content(&frame);
        content.SetIconSources(&shellFolders, &fileIcons);
        layout->addWidget(content.Grid());
        content.ApplySettings(*TSettings::GetInstance());
        content.SetDefaultSort();
        frame.resize(1000, 700);
        frame.show();
        QApplication::processEvents();
        content.SetPaintNode(root);
        // The root row open: 1 + 1,000 rows.
        content.RefreshTree();
        rows1000 = TimeRefresh(content);
        std::fprintf(stderr, "materialised rows: %d\n", content.Grid()->Model().MaterialisedRows());
        // Nine folders open as well: 1 + 1,000 + 9 x 999 rows.
        for (int d = 0; d < 9; ++d)
            folders[static_cast<size_t>(d)]->SetExpanded(true);
        content.RefreshTree();
        rows10000 = TimeRefresh(content);
        std::fprintf(stderr, "materialised rows: %d\n", content.Grid()->Model().MaterialisedRows());
        content.SetPaintNode(nullptr);
        content.RefreshTree();
    }
    FreeNodeTree(root);
    TSettings::FreeInstance();
    std::printf("rows_1000_ms: %.2f\n", rows1000);
    std::printf("rows_10000_ms: %.2f\n", rows10000);
    return 0;
}

const BenchCommandRegistration Registration("refresh", "(tree grid rebuild with 1,000 and 10,000 rows)",
                                            RunRefresh);

} // namespace
