// The folder picker and the save dialog beside a mount that stops answering:
// the GUI thread stays free while they open on it, while the user browses and
// types in them, and while the save dialog looks at the chosen file. The
// mount is the FUSE test file system: while it holds the dialogs' requests,
// an event posted to the GUI thread is handled, and only then does the test
// let the server answer.
#include "shell/FolderTree.h"
#include "shell/ShellBrowseForFolder.h"
#include "tests/support/SupportEnvironmentVariable.h"
#include "tests/support/SupportFolderTree.h"
#include "tests/support/SupportFuseServer.h"
#include "tests/support/SupportGuiTurn.h"
#include "tests/support/SupportModalDialog.h"
#include "tests/support/SupportWait.h"

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include <chrono>
#include <gtest/gtest.h>
#include <optional>

namespace {

using namespace std::chrono_literals;

// The server answers by itself after this long, only so that a GUI thread
// that waits on the mount fails its test instead of hanging it: the tests
// let the server answer themselves, long before.
constexpr auto HangLimit = 20s;

// A picker test with HOME at a folder of its own (the picker's fallback),
// restored at the end.
class HungMountPicker : public TFuseTest
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FHome.isValid());
        FHomeVariable.emplace("HOME", QFile::encodeName(FHome.path()).constData());
        TFuseTest::SetUp();
    }

    std::string Home() const { return QFile::encodeName(FHome.path()).toStdString(); }

    // The server holds a request of the program now (runs the event loop
    // until one comes).
    bool WaitForAHeldRequest()
    {
        return ProcessEventsUntil([&] { return !FFuse.HeldRequests().empty(); });
    }
    // An event posted to the GUI thread now is handled while the server
    // still holds every request.
    testing::AssertionResult GuiThreadTurnsWhileTheMountHangs()
    {
        return GuiThreadTurnsWhile([&] { return FFuse.Hanging(); });
    }

    // Opens the picker on AStart; AAction runs on its tree once it is shown.
    void Pick(const std::string& AStart, const std::function<void(TFolderTree*)>& AAction)
    {
        OnFolderPicker([&](QDialog* d, TFolderTree* tree) {
            AAction(tree);
            d->reject();
        });
        std::string folder;
        EXPECT_FALSE(BrowseForFolder(QStringLiteral("Pick"), AStart, folder));
    }

private:
    QTemporaryDir FHome;
    // Restored when the test goes, after the server has stopped.
    std::optional<EnvironmentVariable> FHomeVariable;
};

} // namespace

TEST_F(HungMountPicker, AStartFolderOnAMountThatDoesNotAnswerGivesWayToTheHomeFolder)
{
    FFuse.Hang(HangLimit);
    std::string start;
    Pick(FFuse.Path("folder"), [&](TFolderTree* ATree) {
        // The picker shows while its look at the start folder waits in the mount.
        EXPECT_TRUE(WaitForAHeldRequest());
        EXPECT_TRUE(GuiThreadTurnsWhileTheMountHangs());
        ASSERT_TRUE(ProcessEventsUntil([&] { return ATree->Started(); }));
        start = ATree->CurrentFolder();
    });
    EXPECT_TRUE(FFuse.Hanging());
    EXPECT_EQ(start, Home());
}

TEST_F(HungMountPicker, BrowsingAndTypingInAMountThatStopsAnsweringKeepsTheGuiThreadFree)
{
    const std::string folder = FFuse.Path("folder");
    bool readingShown = false;
    bool listingHeld = false;
    Pick(folder, [&](TFolderTree* ATree) {
        ASSERT_TRUE(ProcessEventsUntil([&] { return ATree->Started(); }));
        ASSERT_EQ(ATree->CurrentFolder(), folder);
        QTreeWidgetItem* item = ATree->ItemOf(folder);
        ASSERT_NE(item, nullptr);

        FFuse.Hang(HangLimit);
        ATree->setFocus();
        // Opening the folder asks for its sub-folders; the keys move and
        // search among what the tree holds.
        QTest::keyClick(ATree, Qt::Key_Right);
        QTest::keyClicks(ATree, QStringLiteral("sub"));
        QTest::keyClick(ATree, Qt::Key_Down);
        QTest::keyClick(ATree, Qt::Key_Up);
        // The listing waits in the mount; the GUI thread runs on meanwhile.
        listingHeld = WaitForAHeldRequest();
        EXPECT_TRUE(GuiThreadTurnsWhileTheMountHangs());
        readingShown = item->isExpanded() && item->childCount() == 1 &&
                       item->child(0)->text(0) == QStringLiteral("Reading…") &&
                       !(item->child(0)->flags() & Qt::ItemIsEnabled);
    });
    EXPECT_TRUE(listingHeld);
    EXPECT_TRUE(FFuse.Hanging());
    EXPECT_TRUE(readingShown);
}

// The save dialog starts on a folder of the dead mount: the default folder
// is taken instead, and a name typed on the mount is refused for want of an
// answer, with the dialog left open for another choice.
TEST_F(HungMountPicker, TheSaveDialogPassesOverAMountThatDoesNotAnswer)
{
    // The dialog waits for the mount three times (the folder it makes, its
    // start folder, the chosen file), each time on its event loop: the hang
    // outlasts them.
    FFuse.Hang(HangLimit);
    TSaveFileDialog dialog(nullptr);
    dialog.StartAt({FFuse.Path("folder"), Home()}, FFuse.Path("folder/made"));
    EXPECT_EQ(StartFolderOf(dialog.Tree()), Home());

    QString told;
    OnModalDialog<QMessageBox>([&](QMessageBox* box) {
        told = box->text();
        box->accept();
    });
    dialog.NameEdit()->setText(QFile::decodeName(QByteArray::fromStdString(FFuse.Path("folder/result.csv"))));
    // Posted before the dialog looks at the chosen file: handled by its event
    // loop while the look waits in the mount, before any box is shown.
    TGuiTurn turn([&] { return FFuse.Hanging() && QApplication::activeModalWidget() == nullptr; });
    dialog.accept();
    EXPECT_TRUE(turn.HandledWhileHeld());
    EXPECT_TRUE(FFuse.Hanging());
    EXPECT_EQ(told, QStringLiteral("The folder \"%1\" does not answer. Choose another folder.")
                        .arg(QFile::decodeName(QByteArray::fromStdString(FFuse.Path("folder")))));
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_EQ(dialog.FileName(), "");
}
