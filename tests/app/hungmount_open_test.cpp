// Opening a file of a mount that stops answering: the GUI thread stays free
// while the file's type is read, and once the mount answers the application
// starts, once, with the file. The mount is the FUSE test file system: while
// it holds the read, an event posted to the GUI thread is handled, and only
// then does the test let the server answer. The application is the fixture
// one, which hands the arguments it got back through a pipe.
#include "tests/support/SupportFixtureApplication.h"
#include "tests/support/SupportGuiTurn.h"
#include "tests/support/SupportHungMountWindow.h"
#include "tests/support/SupportScanWindow.h"
#include "tests/support/SupportWait.h"

#include "app/FileCommands.h"

#include <QTest>

#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

// GIO reads the XDG folders at its first use: they are set before main. The
// fixture application is the only one, so it opens text.
struct TFixtureDesktop
{
    std::string Base;
    TFixtureDesktop()
    {
        UseTemporaryHome();
        Base = UseFixtureDesktop("quorvex-open");
    }
    ~TFixtureDesktop()
    {
        std::error_code error;
        if (!Base.empty())
            std::filesystem::remove_all(Base, error);
    }
};
TFixtureDesktop& Desktop()
{
    static TFixtureDesktop desktop;
    return desktop;
}
const bool DesktopReady = !Desktop().Base.empty();

// The server answers by itself after this long, only so that a GUI thread
// that waits on the mount fails its test instead of hanging it: the test
// lets the server answer itself, long before.
constexpr auto HangLimit = 20s;

class HungMountOpen : public THungMountWindowTest
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(DesktopReady);
        THungMountWindowTest::SetUp();
    }
    void BeforeWindowGoes() override
    {
        ProcessEventsUntil([&] { return !Window->FileCommands().Opening(Opened); });
    }

    // Scans the mount's folder and selects APath's row.
    void SelectRowOf(const std::string& APath)
    {
        Window->ScanControl().ShowPath(FFuse.Path("folder"), false);
        ASSERT_TRUE(WaitForScansEnded(*Window));
        TFileSystemNode* node = NodeAt(*Window, APath);
        ASSERT_NE(node, nullptr);
        ASSERT_NE(SelectNode(*Window, node), nullptr);
    }

    std::string Opened;
};

} // namespace

TEST_F(HungMountOpen, OpeningAFileKeepsTheGuiThreadFreeAndTheApplicationStartsOnceItAnswers)
{
    Opened = FFuse.Path("folder/inner.txt");
    SelectRowOf(Opened);

    FFuse.Hang(HangLimit);
    Window->ActShellOpenFileExecute();
    // A second double-click while the first waits starts nothing more.
    Window->ActShellOpenFileExecute();
    // The read of the file's type waits in the mount; the GUI thread runs on.
    ASSERT_TRUE(ProcessEventsUntil([&] { return !FFuse.HeldRequests().empty(); }));
    EXPECT_TRUE(GuiThreadTurnsWhile([&] { return FFuse.Hanging(); }));
    EXPECT_TRUE(Window->FileCommands().Opening(Opened));

    // Two launches would start together now and write into the same read.
    EXPECT_TRUE(FFuse.Hanging());
    FFuse.Answer();
    EXPECT_EQ(ReadFixtureArguments(Desktop().Base), std::vector<std::string>{Opened});
    ASSERT_TRUE(ProcessEventsUntil([&] { return !Window->FileCommands().Opening(Opened); }));
}
