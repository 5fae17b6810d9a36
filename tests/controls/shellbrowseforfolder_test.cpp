// Folder picker, file-manager hand-over and the compressed-file colour.
#include "shell/AltColor.h"
#include "shell/ShellBrowseForFolder.h"
#include "tests/support/SupportModalDialog.h"
#include "tests/support/SupportWait.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include <sys/stat.h>

namespace {

std::string Bytes(const QString& APath)
{
    return QFile::encodeName(APath).toStdString();
}

// Runs AAction on the folder picker as soon as it is shown modally.
struct TStartedProgram
{
    QString Program;
    QStringList Arguments;
};

} // namespace

TEST(BrowseForFolder, CancelReturnsFalseAndEmptiesTheFolder)
{
    QTemporaryDir dir;
    std::string folder = "left over";
    OnFileDialog([](QFileDialog* d) { d->reject(); });
    EXPECT_FALSE(BrowseForFolder(QStringLiteral("Pick"), Bytes(dir.path()), folder));
    EXPECT_EQ(folder, "");
}

TEST(BrowseForFolder, StartsAtTheInitialFolderAndReturnsTheChoice)
{
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("sub dir")));
    QString shownTitle, startFolder;
    bool foldersOnly = false;
    OnFileDialog([&](QFileDialog* d) {
        shownTitle = d->windowTitle();
        startFolder = d->directory().absolutePath();
        foldersOnly = d->fileMode() == QFileDialog::Directory && d->testOption(QFileDialog::ShowDirsOnly);
        ChooseFile(d, dir.path() + QStringLiteral("/sub dir"));
        QMetaObject::invokeMethod(d, "accept");
    });
    std::string folder;
    EXPECT_TRUE(BrowseForFolder(QStringLiteral("Please choose"), Bytes(dir.path()), folder));
    EXPECT_EQ(shownTitle, QStringLiteral("Please choose"));
    EXPECT_EQ(startFolder, QDir(dir.path()).absolutePath());
    EXPECT_TRUE(foldersOnly);
    EXPECT_EQ(folder, Bytes(dir.path() + QStringLiteral("/sub dir")));
}

TEST(BrowseForFolder, OnlyLocalFoldersAreValidChoices)
{
    QTemporaryDir dir;
    const QString file = dir.path() + QStringLiteral("/file.txt");
    std::ofstream(Bytes(file)) << "x";
    EXPECT_EQ(FolderFromChosenUrl(QUrl::fromLocalFile(dir.path())), Bytes(dir.path()));

    const QUrl invalid[] = {QUrl(), QUrl(QStringLiteral("smb://server/share")), QUrl::fromLocalFile(file),
                            QUrl::fromLocalFile(dir.path() + QStringLiteral("/missing"))};
    for (const QUrl& url : invalid) {
        try {
            FolderFromChosenUrl(url);
            ADD_FAILURE() << "accepted " << url.toString().toStdString();
        } catch (const BrowseForFolderException& e) {
            EXPECT_EQ(e.Message(), QStringLiteral("Your choice is not a valid folder or the file system path "
                                                  "could not be obtained."));
        }
    }
}

// The dialog knows names only as text, so a folder whose name is not valid
// UTF-8 comes back under another name: it is refused with the reason, never
// taken for "not a folder" in silence, and a name that merely holds the
// replacement character is an ordinary choice.
TEST(BrowseForFolder, AFolderWhoseNameIsNotUtf8IsRefusedWithTheReason)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string root = Bytes(dir.path());
    // QTemporaryDir cannot name "bad\xff" to remove it; the byte-wise removal can.
    struct TRemoveAll
    {
        std::string Root;
        ~TRemoveAll() { std::filesystem::remove_all(Root); }
    } removeAll{root};
    const std::string bad = root + "/bad\xff", below = bad + "/below",
                      replacement = root + "/odd\xef\xbf\xbd";
    for (const std::string& folder : {bad, below, replacement})
        ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    const auto chosen = [](const std::string& APath) {
        return QUrl::fromLocalFile(QFile::decodeName(QByteArray::fromStdString(APath)));
    };
    const QString reason = QStringLiteral(
        "This folder cannot be chosen here: its name, or the name of a folder above it, is not valid UTF-8 "
        "text, and the folder picker cannot pass such a name on. Choose the folder above it, or open it "
        "from the path bar.");
    for (const std::string& folder : {bad, below}) {
        try {
            FolderFromChosenUrl(chosen(folder));
            ADD_FAILURE() << "accepted " << folder;
        } catch (const BrowseForFolderNameException& e) {
            EXPECT_EQ(e.Message(), reason);
        }
    }
    EXPECT_EQ(FolderFromChosenUrl(chosen(replacement)), replacement);

    // Chosen in the dialog: the user is told why, and the dialog stays for
    // another choice (here: none).
    QString told;
    bool stayed = false;
    OnFileDialog([&](QFileDialog* d) {
        OnModalDialog<QMessageBox>([&](QMessageBox* box) {
            told = box->text();
            box->accept();
        });
        d->selectFile(chosen(bad).toLocalFile());
        QMetaObject::invokeMethod(d, "accept");
        stayed = d->isVisible();
        d->reject();
    });
    std::string folder = "left over";
    EXPECT_FALSE(BrowseForFolder(QStringLiteral("Pick"), root, folder));
    EXPECT_EQ(told, reason);
    EXPECT_TRUE(stayed);
    EXPECT_EQ(folder, "");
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
// opens the folder that holds it.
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
    QCoreApplication::processEvents();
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
