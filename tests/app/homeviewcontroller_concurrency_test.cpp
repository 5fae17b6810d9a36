#include "app/HomeViewController.h"
#include "tests/app/HomeViewTestSupport.h"
#include "tests/support/SupportDebugCapture.h"
#include "tests/support/SupportQStringPrinter.h"

#include <QTimer>
#include <gtest/gtest.h>

namespace {

int CountRebuilds(const DebugCapture& ACapture)
{
    int count = 0;
    for (const std::string& line : ACapture.Lines())
        count += line.starts_with("Refresh3: ") ? 1 : 0;
    return count;
}

// A NAS whose server is gone: its free-space read and the existence test of
// a recent folder on it hang until the gate opens.
TEST(HomeViewConcurrency, AHangingNetworkDriveLeavesTheGuiFreeAndItsTileIsFilledLater)
{
    DebugCapture capture;
    THomeViewFixture home;
    home.Disks.Hang("/mnt/nas");
    home.Disks.Hang("/mnt/nas/projects");
    home.Disks.SetSpace("/mnt/nas", TDiskSpace{300, 1200, 300});
    home.SetRecent({"/srv/a", "/mnt/nas/projects"}, {"/mnt/nas/projects"});
    ASSERT_EQ(CountRebuilds(capture), 1);
    home.Disks.Gate.WaitUntilWaiting(1);

    // The GUI thread runs its events and takes the answers of the other drives.
    bool timerRan = false;
    QTimer::singleShot(0, [&] { timerRan = true; });
    TFileListItem* root = home.View().FindItemByPath("/");
    ASSERT_TRUE(DrainUntil(home.Queue, [&] { return timerRan && root->FreeSize == 25; }));
    TFileListItem* nas = home.View().FindItemByPath("/mnt/nas");
    ASSERT_NE(nas, nullptr);
    EXPECT_EQ(nas->FreeSize, -1);
    EXPECT_TRUE(nas->SubItems.isEmpty());
    EXPECT_EQ(home.Window.RemoveInvalidEnabled, false) << "nothing is known missing yet";
    EXPECT_GE(home.Controller->PathProbe().PendingCount(), 1);

    // A rebuild meanwhile neither waits nor asks the hanging drive twice.
    home.Controller->RefreshFavoriteItems();
    nas = home.View().FindItemByPath("/mnt/nas");

    home.Disks.Gate.Open();
    ASSERT_TRUE(home.Settle());
    EXPECT_EQ(home.View().FindItemByPath("/mnt/nas"), nas) << "filled in place, not rebuilt";
    EXPECT_EQ(nas->FreeSize, 300);
    EXPECT_EQ(nas->TotalSize, 1200);
    EXPECT_EQ(nas->SubItems, (QStringList{"75 %", "", "300 B free of 1200 B"}));
    EXPECT_EQ(home.Window.RemoveInvalidEnabled, true);
    EXPECT_EQ(CountRebuilds(capture), 2) << "answers never rebuild";
    EXPECT_EQ(home.Disks.ReadsOnGuiThread(), 0);
}

// A scan of a folder on the hanging NAS: the folder joins the recent list
// once the test answers, while other folders are added at once.
TEST(HomeViewConcurrency, ARecentFolderOnAHangingDriveJoinsWhenItsTestAnswers)
{
    THomeViewFixture home;
    home.Disks.Hang("/mnt/nas/projects");
    home.Disks.SetFolder("/mnt/nas/projects", true);
    home.Disks.SetFolder("/srv/local", true);
    home.Controller->AddRecentFolder("/mnt/nas/projects");
    home.Disks.Gate.WaitUntilWaiting(1);
    home.Controller->AddRecentFolder("/srv/local");
    ASSERT_TRUE(DrainUntil(home.Queue, [&] { return home.Recent().Count() == 1; }));
    EXPECT_EQ(home.Recent().Items(0), "/srv/local");

    home.Disks.Gate.Open();
    ASSERT_TRUE(home.Settle());
    EXPECT_EQ(home.Recent().Entries(), (std::vector<std::string>{"/srv/local", "/mnt/nas/projects"}));
    EXPECT_EQ(home.Disks.ReadsOnGuiThread(), 0);
}

} // namespace
