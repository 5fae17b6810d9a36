// Folder picker, file-manager hand-over and the compressed-file colour.
#include "shell/AltColor.h"
#include "shell/ShellBrowseForFolder.h"
#include "tests/support/SupportEnvironmentVariable.h"
#include "tests/support/SupportFolderTree.h"
#include "tests/support/SupportModalDialog.h"
#include "tests/support/SupportWait.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <sys/stat.h>

namespace {

using namespace std::chrono_literals;

std::string Bytes(const QString& APath)
{
    return QFile::encodeName(APath).toStdString();
}

struct TStartedProgram
{
    QString Program;
    QStringList Arguments;
};

// Removes a tree whose names QTemporaryDir cannot give back (bytes that are
// not UTF-8) at the end of the scope.
struct TRemoveAll
{
    std::string Root;
    ~TRemoveAll()
    {
        std::error_code error;
        std::filesystem::remove_all(Root, error);
    }
};

} // namespace

TEST(BrowseForFolder, CancelReturnsFalseAndEmptiesTheFolder)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    std::string folder = "left over";
    OnFolderPicker([](QDialog* d, TFolderTree*) { d->reject(); });
    EXPECT_FALSE(BrowseForFolder(QStringLiteral("Pick"), Bytes(dir.path()), folder));
    EXPECT_EQ(folder, "");
}

TEST(BrowseForFolder, StartsAtTheInitialFolderAndReturnsTheChoice)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("sub dir")));
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("sub dir/deeper")));
    const std::string start = Bytes(dir.path()), chosen = start + "/sub dir";
    QString shownPrompt;
    std::string startFolder;
    bool offeredBeforeRead = true;
    QStringList below;
    OnFolderPicker([&](QDialog* d, TFolderTree* tree) {
        for (const QLabel* label : d->findChildren<QLabel*>())
            shownPrompt += label->text();
        startFolder = StartFolderOf(tree);
        // The start folder's sub-folders are read when it is opened.
        QTreeWidgetItem* item = tree->ItemOf(start);
        ASSERT_NE(item, nullptr);
        item->setExpanded(true);
        ASSERT_TRUE(ProcessEventsUntil([&] { return tree->ItemOf(chosen) != nullptr; }));
        for (int i = 0; i < item->childCount(); ++i)
            below << item->child(i)->text(0);
        // A folder not read yet still offers to be opened.
        offeredBeforeRead = tree->ItemOf(chosen)->childIndicatorPolicy() == QTreeWidgetItem::ShowIndicator;
        tree->setCurrentItem(tree->ItemOf(chosen));
        PressAccept(d);
    });
    std::string folder;
    EXPECT_TRUE(BrowseForFolder(QStringLiteral("Please choose"), start + "/", folder));
    EXPECT_EQ(shownPrompt, QStringLiteral("Please choose"));
    EXPECT_EQ(startFolder, start);
    EXPECT_EQ(below, QStringList{QStringLiteral("sub dir")});
    EXPECT_TRUE(offeredBeforeRead);
    EXPECT_EQ(folder, chosen);
}

// A start folder that has gone, is a file or lies on a pseudo file system
// gives way to the home folder.
TEST(BrowseForFolder, AnUnusableStartFolderGivesWayToTheHomeFolder)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string home = Bytes(dir.path()) + "/home", file = Bytes(dir.path()) + "/file.txt";
    ASSERT_TRUE(QDir().mkpath(QFile::decodeName(QByteArray::fromStdString(home))));
    std::ofstream(file) << "x";
    const EnvironmentVariable homeAt("HOME", home.c_str());
    for (const std::string& initial : {Bytes(dir.path()) + "/missing", file, std::string("/proc/self")}) {
        std::string startFolder;
        OnFolderPicker([&](QDialog* d, TFolderTree* tree) {
            startFolder = StartFolderOf(tree);
            d->reject();
        });
        std::string folder;
        EXPECT_FALSE(BrowseForFolder(QStringLiteral("Pick"), initial, folder));
        EXPECT_EQ(startFolder, home) << initial;
        EndModalDialogWaits();
    }
}

// The tree keeps the file system's bytes: a folder whose name is not valid
// UTF-8 is chosen as it is, never mixed up with the folder beside it whose
// name shows alike (one with the replacement character), also when the
// picker is used again in the same run.
TEST(BrowseForFolder, EveryFolderIsReturnedWithItsOwnBytes)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string root = Bytes(dir.path());
    const TRemoveAll removeAll{root};
    const std::string bad = root + "/bad\xff", below = bad + "/below",
                      replacement = root + "/bad\xef\xbf\xbd";
    for (const std::string& folder : {bad, below, replacement})
        ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    for (int round = 0; round < 2; ++round) {
        for (const std::string& wanted : {bad, below, replacement}) {
            PickFolderNext(wanted);
            std::string folder;
            EXPECT_TRUE(BrowseForFolder(QStringLiteral("Pick"), root, folder));
            EXPECT_EQ(folder, wanted);
            EndModalDialogWaits();
        }
    }
}

TEST(ExploreFolder, FileUrisKeepEveryByte)
{
    const struct
    {
        std::string Path;
        const char* Uri;
    } cases[] = {
        {"/", "file:///"},
        {"/tmp/a b/c#d?e%f", "file:///tmp/a%20b/c%23d%3Fe%25f"},
        {"/x/\xff\xfe name", "file:///x/%FF%FE%20name"},
        {"/new\nline", "file:///new%0Aline"},
        {"/caf\xc3\xa9", "file:///caf%C3%A9"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LocalPathToFileUri(c.Path), QString::fromLatin1(c.Uri)) << c.Path;
}

// Without a session bus the folder goes to xdg-open as one argument; a file
// opens the folder that holds it. The bus may still be looked for on its
// worker when the calls are made: both are answered before the test puts the
// launcher back, so that none of them starts a program after it.
TEST(ExploreFolder, WithoutSessionBusFallsBackToXdgOpen)
{
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/quorvex-test-bus");
    QTemporaryDir dir;
    const QString file = dir.path() + QStringLiteral("/a file;rm -rf x");
    std::ofstream(Bytes(file)) << "x";

    std::vector<TStartedProgram> started;
    auto previous = SetExploreStartDetachedProc([&](const QString& p, const QStringList& a) {
        started.push_back({p, a});
        return true;
    });
    ExploreFolder(Bytes(dir.path()), true);
    ExploreFolder(Bytes(file), false);
    EXPECT_TRUE(ProcessEventsUntil([&] { return started.size() >= 2; }));
    SetExploreStartDetachedProc(previous);

    ASSERT_EQ(started.size(), 2u);
    for (const auto& s : started) {
        EXPECT_EQ(s.Program, QStringLiteral("xdg-open"));
        EXPECT_EQ(s.Arguments, QStringList{LocalPathToFileUri(Bytes(dir.path()))});
    }
}

// Without a file manager and without xdg-open the desktop's application for
// folders opens the folder; when nothing can, an error box names it once the
// launch has answered.
TEST(ExploreFolder, FallsBackToTheFolderApplicationAndSaysWhenNothingOpens)
{
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/quorvex-test-bus");
    QTemporaryDir dir;
    const std::string folder = Bytes(dir.path());
    auto previousStart =
        SetExploreStartDetachedProc([](const QString&, const QStringList&) { return false; });
    for (const bool appOpens : {true, false}) {
        // Written by the worker before its answer is posted, read here after
        // the answer has run.
        std::vector<std::string> opened;
        std::thread::id launchThread;
        std::atomic<int> calls{0};
        std::vector<QString> errors;
        auto previousApp = SetExploreFolderAppProc([&](const std::string& AFolder) {
            opened.push_back(AFolder);
            launchThread = std::this_thread::get_id();
            ++calls;
            return appOpens;
        });
        auto previousError =
            SetExploreErrorProc([&](const QString& AMessage) { errors.push_back(AMessage); });
        ExploreFolder(folder, true);
        // The application starts on a worker; its answer comes later.
        EXPECT_TRUE(errors.empty());
        EXPECT_TRUE(ProcessEventsUntil([&] { return calls.load() == 1 && PendingFolderAppLaunches() == 0; }));
        SetExploreFolderAppProc(previousApp);
        SetExploreErrorProc(previousError);
        EXPECT_EQ(opened, std::vector<std::string>{folder});
        EXPECT_NE(launchThread, std::this_thread::get_id());
        ASSERT_EQ(errors.size(), appOpens ? 0u : 1u);
        if (!appOpens) {
            EXPECT_EQ(
                errors[0],
                QStringLiteral("No application could open the folder \"\u2066%1\u2069\".").arg(dir.path()));
        }
    }
    SetExploreStartDetachedProc(previousStart);
}

TEST(GetAltColor, IsTheClassicBlue)
{
    EXPECT_EQ(GetAltColor(), 0xFF0000u); // blue in the BGR order of TColor
}
