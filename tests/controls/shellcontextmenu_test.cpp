// Our own context menu and opening files through GIO, with a fixture
// application (a .desktop file and mimeinfo.cache in a data folder of this
// test) that writes the arguments it received into a pipe.
#include "shell/ShellBrowseForFolder.h"
#include "shell/ShellContextMenu.h"
#include "shell/ShellOpenFile.h"
#include "tests/support/SupportFixtureApplication.h"
#include "tests/support/SupportFixtureNotMade.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QMenu>
#include "tests/support/SupportDebugCapture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// GIO reads the XDG folders once, at its first use: they are set before main.
// Only the fixture's data folder is listed, so no installed application and
// no mime database take part (text is recognised by its contents).
struct TFixtureDesktop
{
    // Root of the fixture folders: the data, config and home folders, the fixture application and
    // the test items.
    std::string Base;
    TFixtureDesktop()
    {
        Base = NewFixtureFolderBeforeMain("quorvex-menu");
        // Creates the folders with mode 0700 and ignores failures. The variables set below point
        // every XDG lookup at these folders, and DBUS_SESSION_BUS_ADDRESS names a socket that does
        // not exist, so no session bus is found.
        for (const char* sub : {"/data", "/data/applications", "/config", "/home-data", "/items"})
            ::mkdir((Base + sub).c_str(), 0700);
        ::setenv("HOME", Base.c_str(), 1);
        ::setenv("XDG_DATA_HOME", (Base + "/home-data").c_str(), 1);
        ::setenv("XDG_DATA_DIRS", (Base + "/data").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (Base + "/config").c_str(), 1);
        ::setenv("XDG_CONFIG_DIRS", (Base + "/config").c_str(), 1);
        ::setenv("XDG_CURRENT_DESKTOP", "", 1);
        ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/quorvex-test-bus", 1);
        WriteFixtureApplication(Base, "fixture-viewer-icon");
    }
    // remove_all only runs for a Base longer than five characters, so an empty or very short path
    // is never removed.
    ~TFixtureDesktop()
    {
        std::error_code error;
        if (Base.size() > 5)
            std::filesystem::remove_all(Base, error);
    }
    std::string Item(const std::string& AName) const { return Base + "/items/" + AName; }
};
// The function-local static is built on the first call and destroyed after main returns.
TFixtureDesktop& Desktop()
{
    static TFixtureDesktop desktop;
    return desktop;
}
// This namespace-scope initialiser calls Desktop() during static initialisation, before main.
// Tests assert DesktopReady so that an empty Base stops them early.
const bool DesktopReady = !Desktop().Base.empty();

// Writes (or overwrites) a one-line text file under items, so that GIO recognises it as text by
// its contents, and returns its path.
std::string TextFile(const std::string& AName)
{
    const std::string path = Desktop().Item(AName);
    std::ofstream(path) << "plain text for the viewer\n";
    return path;
}

// The arguments the fixture application wrote.
std::vector<std::string> ReceivedArguments()
{
    return ReadFixtureArguments(Desktop().Base);
}

// Takes each entry's Command so that a whole menu can be compared with a list. Sub-entries are
// ignored.
std::vector<TContextMenuCommand> Commands(const TContextMenuModel& AModel)
{
    std::vector<TContextMenuCommand> commands;
    for (const TContextMenuEntry& entry : AModel.Entries)
        commands.push_back(entry.Command);
    return commands;
}

using C = TContextMenuCommand;

} // namespace

TEST(ContextMenuModel, EntriesForFileAndFolder)
{
    ASSERT_TRUE(DesktopReady);
    const std::string file = TextFile("notes.txt");
    const std::string folder = Desktop().Item("folder");
    ::mkdir(folder.c_str(), 0755);
    // Builds sources whose FileManagerHasProperties always gives the fixed answer AHas.
    const auto withProperties = [](bool AHas) {
        TContextMenuSources sources;
        sources.FileManagerHasProperties = [AHas] { return AHas; };
        return sources;
    };
    // Open With appears only for a single file. Rename appears only when allowed and only for one
    // path. Properties comes after its own separator only when offered. Two items lose Open, Open
    // With and Rename.
    const struct
    {
        const char* Name;
        std::vector<std::string> Paths;
        bool AllowRename;
        bool Properties;
        std::vector<C> Expected;
    } cases[] = {
        {"file",
         {file},
         false,
         false,
         {C::Open, C::OpenWith, C::ShowInFileManager, C::CopyPath, C::Separator, C::MoveToTrash,
          C::DeletePermanently}},
        {"file, rename allowed, properties offered",
         {file},
         true,
         true,
         {C::Open, C::OpenWith, C::ShowInFileManager, C::CopyPath, C::Separator, C::MoveToTrash,
          C::DeletePermanently, C::Rename, C::Separator, C::Properties}},
        {"folder",
         {folder},
         false,
         false,
         {C::Open, C::ShowInFileManager, C::CopyPath, C::Separator, C::MoveToTrash, C::DeletePermanently}},
        {"two items, rename allowed",
         {file, folder},
         true,
         false,
         {C::ShowInFileManager, C::CopyPath, C::Separator, C::MoveToTrash, C::DeletePermanently}},
    };
    for (const auto& c : cases) {
        const TContextMenuModel model =
            BuildContextMenuModel(c.Paths, c.AllowRename, withProperties(c.Properties));
        EXPECT_EQ(Commands(model), c.Expected) << c.Name;
        EXPECT_EQ(model.Paths, c.Paths) << c.Name;
        // Every entry except a separator must carry both a caption and a hint.
        for (const TContextMenuEntry& entry : model.Entries)
            if (entry.Command != C::Separator) {
                EXPECT_FALSE(entry.Caption.isEmpty()) << c.Name;
                EXPECT_FALSE(entry.Hint.isEmpty()) << c.Name;
            }
    }

    // Open With lists the fixture application with its icon.
    const TContextMenuModel model = BuildContextMenuModel({file}, false, withProperties(false));
    // Entries[1] is Open With, as the first case shows for a single file. Its one sub-entry is the
    // only application the fixture registers.
    const TContextMenuEntry& openWith = model.Entries[1];
    ASSERT_EQ(openWith.SubEntries.size(), 1u);
    EXPECT_EQ(openWith.SubEntries[0].Caption, QStringLiteral("Fixture Viewer"));
    EXPECT_EQ(openWith.SubEntries[0].AppId, "fixture-viewer.desktop");
    EXPECT_EQ(openWith.SubEntries[0].IconName, QStringLiteral("fixture-viewer-icon"));
}

// A path is one item, never a pattern: a name with * or ? that is gone gets
// no file commands even beside names it would match; one that exists is that
// item alone.
TEST(ContextMenuModel, PathsAreNeverPatternsAndAMissingItemGetsNoFileCommands)
{
    ASSERT_TRUE(DesktopReady);
    const std::string folder = Desktop().Item("wild");
    ::mkdir(folder.c_str(), 0755);
    // "data1", "data2" and "a.txt" are the names that "data?" and "*.txt" would match if they were
    // read as patterns.
    for (const char* name : {"data1", "data2", "a.txt"})
        ::mkdir((folder + "/" + name).c_str(), 0755);
    TContextMenuSources sources;
    sources.FileManagerHasProperties = [] { return true; };
    for (const std::string& path : {folder + "/data?", folder + "/*.txt", folder + "/missing"}) {
        const TContextMenuModel model = BuildContextMenuModel({path}, true, sources);
        EXPECT_EQ(model.Paths, std::vector<std::string>{path});
        EXPECT_EQ(model.Kind, TContextMenuItemKind::Missing) << path;
        // A missing path gets only a Missing entry, a separator and Copy Path, and the Missing
        // caption names the decoded path.
        EXPECT_EQ(Commands(model), (std::vector<C>{C::Missing, C::Separator, C::CopyPath})) << path;
        EXPECT_TRUE(model.Entries[0].Caption.contains(QFile::decodeName(QByteArray::fromStdString(path))));
    }
    ::mkdir((folder + "/data?").c_str(), 0755);
    const TContextMenuModel literal = BuildContextMenuModel({folder + "/data?"}, false, sources);
    EXPECT_EQ(literal.Paths, std::vector<std::string>{folder + "/data?"});
    EXPECT_EQ(literal.Kind, TContextMenuItemKind::Folder);

    // Before the facts are read the menu only says it is checking.
    TContextMenuFacts unknown;
    // Default-constructed facts are unknown, so the model offers Checking, a separator and Copy
    // Path. Running Checking returns false, and its menu action is disabled.
    const TContextMenuModel checking = BuildContextMenuModel({folder + "/data1"}, false, unknown);
    EXPECT_EQ(Commands(checking), (std::vector<C>{C::Checking, C::Separator, C::CopyPath}));
    bool renamed = false;
    EXPECT_FALSE(RunContextMenuCommand(checking, checking.Entries[0], {}, renamed));
    std::unique_ptr<QMenu> menu(CreateContextMenu(checking, nullptr, {}));
    EXPECT_FALSE(menu->actions()[0]->isEnabled());
}

TEST(ContextMenu, MenuFollowsTheModelAndReportsHints)
{
    ASSERT_TRUE(DesktopReady);
    const std::string file = TextFile("menu.txt");
    TContextMenuSources sources;
    sources.FileManagerHasProperties = [] { return false; };
    const TContextMenuModel model = BuildContextMenuModel({file}, true, sources);
    std::vector<QString> hints;
    TContextMenuHandlers handlers;
    handlers.OnHint = [&](const QString& h) { hints.push_back(h); };
    std::unique_ptr<QMenu> menu(CreateContextMenu(model, nullptr, handlers));

    std::vector<C> shown;
    QAction* copyPath = nullptr;
    // A separator action stands for Separator and a submenu action for Open With; its single
    // action maps back to the fixture application. Every other action maps back to an entry with
    // the same caption.
    for (QAction* action : menu->actions()) {
        if (action->isSeparator()) {
            shown.push_back(C::Separator);
            continue;
        }
        if (action->menu()) {
            shown.push_back(C::OpenWith);
            ASSERT_EQ(action->menu()->actions().size(), 1);
            const TContextMenuEntry* app = ContextMenuEntryOfAction(model, action->menu()->actions()[0]);
            ASSERT_NE(app, nullptr);
            EXPECT_EQ(app->AppId, "fixture-viewer.desktop");
            continue;
        }
        const TContextMenuEntry* entry = ContextMenuEntryOfAction(model, action);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(action->text(), entry->Caption);
        shown.push_back(entry->Command);
        if (entry->Command == C::CopyPath)
            copyPath = action;
    }
    EXPECT_EQ(shown, Commands(model));
    ASSERT_NE(copyPath, nullptr);
    // Hovering Copy Path makes OnHint report that entry's hint exactly once.
    copyPath->hover();
    ASSERT_EQ(hints.size(), 1u);
    EXPECT_EQ(hints[0], ContextMenuEntryOfAction(model, copyPath)->Hint);

    bool renamed = false;
    // Copy Path puts the decoded path on the clipboard, returns true and leaves renamed false.
    EXPECT_TRUE(RunContextMenuCommand(model, *ContextMenuEntryOfAction(model, copyPath), handlers, renamed));
    EXPECT_EQ(QApplication::clipboard()->text(), QFile::decodeName(QByteArray::fromStdString(file)));
    EXPECT_FALSE(renamed);
}

TEST(ContextMenu, DeleteAndRenameGoBackToTheCaller)
{
    ASSERT_TRUE(DesktopReady);
    const std::string file = TextFile("caller.txt");
    TContextMenuSources sources;
    sources.FileManagerHasProperties = [] { return false; };
    const TContextMenuModel model = BuildContextMenuModel({file}, true, sources);
    std::vector<std::pair<std::vector<std::string>, bool>> deletes;
    TContextMenuHandlers handlers;
    // Trash and permanent delete go to OnDelete with permanent set to false and true, in model
    // order. Rename returns true with renamed set, and needs no handler.
    handlers.OnDelete = [&](const std::vector<std::string>& p, bool permanent) {
        deletes.emplace_back(p, permanent);
    };
    for (const TContextMenuEntry& entry : model.Entries) {
        bool renamed = false;
        if (entry.Command == C::MoveToTrash || entry.Command == C::DeletePermanently ||
            entry.Command == C::Rename) {
            EXPECT_TRUE(RunContextMenuCommand(model, entry, handlers, renamed));
            EXPECT_EQ(renamed, entry.Command == C::Rename);
        }
    }
    ASSERT_EQ(deletes.size(), 2u);
    EXPECT_EQ(deletes[0], std::make_pair(std::vector<std::string>{file}, false));
    EXPECT_EQ(deletes[1], std::make_pair(std::vector<std::string>{file}, true));
    struct stat st;
    EXPECT_EQ(::lstat(file.c_str(), &st), 0); // the menu itself deleted nothing
}

// A hostile name reaches the application as one argument, bytes unchanged.
TEST(OpenFile, HostileNameArrivesAsOneArgument)
{
    ASSERT_TRUE(DesktopReady);
    // The name holds spaces, shell metacharacters, quotes and a newline. Both the default
    // application and the explicit app id receive it as one unchanged argument.
    const std::string file = TextFile("a b;$(touch pwned) 'q\" |&\nx.txt");
    std::vector<QString> errors;
    const auto showError = [&](const QString& m) { errors.push_back(m); };
    ASSERT_TRUE(ShellOpenFile(file, showError));
    EXPECT_EQ(ReceivedArguments(), std::vector<std::string>{file});

    ASSERT_TRUE(ShellOpenFileWith("fixture-viewer.desktop", file, showError));
    EXPECT_EQ(ReceivedArguments(), std::vector<std::string>{file});
    EXPECT_TRUE(errors.empty());
    struct stat st;
    // No "pwned" file in Base or in the working directory shows that no shell evaluated the name.
    EXPECT_NE(::lstat((Desktop().Base + "/pwned").c_str(), &st), 0);
    EXPECT_NE(::lstat("pwned", &st), 0);
}

TEST(OpenFile, NoApplicationGivesAnErrorNamingTheFile)
{
    ASSERT_TRUE(DesktopReady);
    // A name that is not valid UTF-8, with binary contents; the test expects no application to be
    // found for this file.
    const std::string file = Desktop().Item("blob \xff.bin");
    std::ofstream(file, std::ios::binary) << std::string("\x00\x01\x02\xfe\xff\x00binary", 11);
    std::vector<QString> errors;
    DebugCapture log;
    EXPECT_FALSE(ShellOpenFile(file, [&](const QString& m) { errors.push_back(m); }));
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_TRUE(errors[0].contains(QFile::decodeName(QByteArray::fromStdString(file))))
        << errors[0].toStdString();
    // The log line with the code, beside the box; there the name is not set
    // apart from the sentence.
    const QString logged = QString(errors[0]).remove(QChar(0x2066)).remove(QChar(0x2069));
    EXPECT_EQ(log.CountLinesWith({"ERROR", "Error 15: ", logged.toStdString()}), 1);
}

// Without a file manager on the bus, Show in File Manager opens the folder
// that holds the item (a folder too), as one argument.
TEST(ContextMenu, ShowInFileManagerFallsBackToTheContainingFolder)
{
    ASSERT_TRUE(DesktopReady);
    // With no session bus, Show in File Manager falls back to xdg-open. The recorder expects the
    // file URI of the items folder that holds this folder, as a single argument.
    const std::string folder = Desktop().Item("shown; $(x)");
    ::mkdir(folder.c_str(), 0755);
    TContextMenuSources sources;
    sources.FileManagerHasProperties = [] { return false; };
    const TContextMenuModel model = BuildContextMenuModel({folder}, false, sources);
    std::vector<QStringList> started;
    auto previous = SetExploreStartDetachedProc([&](const QString& AProgram, const QStringList& AArguments) {
        started.push_back(QStringList{AProgram} + AArguments);
        return true;
    });
    for (const TContextMenuEntry& entry : model.Entries) {
        bool renamed = false;
        if (entry.Command == C::ShowInFileManager) {
            EXPECT_TRUE(RunContextMenuCommand(model, entry, {}, renamed));
        }
    }
    // Queued work runs while the recorder is still installed, before the previous launcher is put
    // back.
    QCoreApplication::processEvents();
    SetExploreStartDetachedProc(previous);
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0],
              (QStringList{QStringLiteral("xdg-open"), LocalPathToFileUri(Desktop().Base + "/items")}));
}
