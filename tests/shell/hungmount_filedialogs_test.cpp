// The folder picker and the save dialog beside a mount that stops answering:
// the GUI thread stays free while they open on it, while the user browses and
// types in them, and while the save dialog looks at the chosen file. The mount is the FUSE test file system
// (a hang there lasts at most a few seconds, so a GUI thread that waits shows a gap of seconds instead of
// hanging the test).
#include "shell/FolderTree.h"
#include "shell/ShellBrowseForFolder.h"
#include "tests/support/SupportEnvironmentVariable.h"
#include "tests/support/SupportFolderTree.h"
#include "tests/support/SupportFuseServer.h"
#include "tests/support/SupportGuiTicks.h"
#include "tests/support/SupportModalDialog.h"
#include "tests/support/SupportWait.h"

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

// Far above any pause of an event loop on a loaded machine, far below the
// hang (a GUI thread that waits on the mount shows the whole hang).
constexpr auto MaxGuiGap = 1000ms;
constexpr auto HangLimit = 5s;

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
    TGuiTicks ticks;
    std::string start;
    Pick(FFuse.Path("folder"), [&](TFolderTree* ATree) {
        ASSERT_TRUE(ProcessEventsUntil([&] { return ATree->Started(); }));
        start = ATree->CurrentFolder();
    });
    EXPECT_LE(ticks.LargestGap(), MaxGuiGap);
    EXPECT_TRUE(FFuse.Hanging());
    EXPECT_EQ(start, Home());
}

TEST_F(HungMountPicker, BrowsingAndTypingInAMountThatStopsAnsweringKeepsTheGuiThreadFree)
{
    const std::string folder = FFuse.Path("folder");
    bool readingShown = false;
    std::chrono::milliseconds gap{};
    Pick(folder, [&](TFolderTree* ATree) {
        ASSERT_TRUE(ProcessEventsUntil([&] { return ATree->Started(); }));
        ASSERT_EQ(ATree->CurrentFolder(), folder);
        QTreeWidgetItem* item = ATree->ItemOf(folder);
        ASSERT_NE(item, nullptr);

        FFuse.Hang(HangLimit);
        TGuiTicks ticks;
        ATree->setFocus();
        // Opening the folder asks for its sub-folders; the keys move and
        // search among what the tree holds.
        QTest::keyClick(ATree, Qt::Key_Right);
        QTest::keyClicks(ATree, QStringLiteral("sub"));
        QTest::keyClick(ATree, Qt::Key_Down);
        QTest::keyClick(ATree, Qt::Key_Up);
        QTest::qWait(300);
        gap = ticks.LargestGap();
        readingShown = item->isExpanded() && item->childCount() == 1 &&
                       item->child(0)->text(0) == QStringLiteral("Reading…") &&
                       !(item->child(0)->flags() & Qt::ItemIsEnabled);
    });
    EXPECT_LE(gap, MaxGuiGap);
    EXPECT_TRUE(FFuse.Hanging());
    EXPECT_TRUE(readingShown);
}

// The save dialog starts on a folder of the dead mount: the default folder
// is taken instead, and a name typed on the mount is refused for want of an
// answer, with the dialog left open for another choice.
TEST_F(HungMountPicker, TheSaveDialogPassesOverAMountThatDoesNotAnswer)
{
    // The dialog waits for the mount three times (the folder it makes, its
    // start folder, the chosen file): the hang outlasts them.
    FFuse.Hang(3 * HangLimit);
    TGuiTicks ticks;
    TSaveFileDialog dialog(nullptr);
    dialog.StartAt({FFuse.Path("folder"), Home()}, FFuse.Path("folder/made"));
    EXPECT_EQ(StartFolderOf(dialog.Tree()), Home());

    QString told;
    OnModalDialog<QMessageBox>([&](QMessageBox* box) {
        told = box->text();
        box->accept();
    });
    dialog.NameEdit()->setText(QFile::decodeName(QByteArray::fromStdString(FFuse.Path("folder/result.csv"))));
    dialog.accept();
    EXPECT_LE(ticks.LargestGap(), MaxGuiGap);
    EXPECT_TRUE(FFuse.Hanging());
    EXPECT_EQ(told, QStringLiteral("The folder \"%1\" does not answer. Choose another folder.")
                        .arg(QFile::decodeName(QByteArray::fromStdString(FFuse.Path("folder")))));
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_EQ(dialog.FileName(), "");
}
