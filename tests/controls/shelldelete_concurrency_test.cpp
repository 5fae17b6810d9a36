// The delete worker and the GUI thread: questions and progress cross through
// the GUI-thread queue, answers and Cancel come back.
#include "shell/ShellDeleteFiles.h"
#include "shell/ShellFileOperation.h"
#include "tests/support/SupportDeleteFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// Dialogs that record the thread they run on; the error question presses
// the progress dialog's Cancel before it answers Skip.
class TCancellingDialogs : public TDeleteDialogs
{
public:
    std::thread::id GuiThread = std::this_thread::get_id();
    bool AllOnGuiThread = true;
    std::function<void()> Cancel;
    std::vector<std::pair<std::string, int>> Errors;
    int Shown = 0;

    void Check() { AllOnGuiThread = AllOnGuiThread && std::this_thread::get_id() == GuiThread; }
    bool ConfirmDelete(const std::vector<TDeleteItem>&, bool) override
    {
        Check();
        return true;
    }
    bool AskDeletePermanently(const std::string&) override
    {
        Check();
        return false;
    }
    TDeleteErrorAnswer AskOnError(const std::string& APath, int ACode) override
    {
        Check();
        Errors.emplace_back(APath, ACode);
        Cancel();
        return TDeleteErrorAnswer::Skip;
    }
    void BeginProgress(bool, std::function<void()> ACancel) override
    {
        Check();
        Cancel = std::move(ACancel);
    }
    void ShowProgress(const std::string&) override
    {
        Check();
        ++Shown;
    }
    void EndProgress() override { Check(); }
};

} // namespace

// Files of a fixture (the trash itself is faked: nothing moves).
struct TItems
{
    TDeleteFixtureTree Tree;
    std::string A = Tree.File("a"), B = Tree.File("b"), C = Tree.File("c"), D = Tree.File("d");
};

TEST(ShellDeleteFilesConcurrency, QuestionOnGuiThreadAndCancelStopsTheWorker)
{
    TItems items;
    std::mutex lock;
    std::vector<std::string> attempted;
    std::thread::id workerThread;
    TDeleteJobOptions options;
    options.Trash = [&](const std::string& APath) {
        std::lock_guard guard(lock);
        attempted.push_back(APath);
        workerThread = std::this_thread::get_id();
        return APath == items.B ? ShellErrorFromErrno(EACCES) : 0;
    };
    TCancellingDialogs dialogs;
    bool aborted = false;
    const int code = ShellDeleteFiles({items.A, items.B, items.C, items.D}, true, dialogs, aborted, options);
    EXPECT_EQ(code, ShellErrorFromErrno(EACCES));
    EXPECT_TRUE(aborted);
    EXPECT_TRUE(dialogs.AllOnGuiThread);
    ASSERT_EQ(dialogs.Errors.size(), 1u);
    EXPECT_EQ(dialogs.Errors[0].first, items.B);
    std::lock_guard guard(lock);
    EXPECT_EQ(attempted, (std::vector<std::string>{items.A, items.B}));
    EXPECT_NE(workerThread, dialogs.GuiThread);
    EXPECT_GE(dialogs.Shown, 1);
}

// Cancel pressed in the progress dialog: the worker stops, and a question it
// may already be waiting for is answered without a dialog.
TEST(ShellDeleteFilesConcurrency, CancelInProgressAnswersPendingQuestions)
{
    TItems items;
    std::mutex lock;
    std::vector<std::string> attempted;
    TDeleteJobOptions options;
    options.Trash = [&](const std::string& APath) {
        std::lock_guard guard(lock);
        attempted.push_back(APath);
        return APath == items.B ? ShellErrorFromErrno(EACCES) : 0;
    };
    class TCancelOnProgress : public TCancellingDialogs
    {
    public:
        void ShowProgress(const std::string& APath) override
        {
            TCancellingDialogs::ShowProgress(APath);
            Cancel();
        }
    } dialogs;
    bool aborted = false;
    ShellDeleteFiles({items.A, items.B, items.C}, true, dialogs, aborted, options);
    EXPECT_TRUE(aborted);
    EXPECT_TRUE(dialogs.Errors.empty());
    EXPECT_TRUE(dialogs.AllOnGuiThread);
    std::lock_guard guard(lock);
    EXPECT_LE(attempted.size(), 2u);
    EXPECT_EQ(std::count(attempted.begin(), attempted.end(), items.C), 0);
}
