// An item that cannot go to the trash, from the worker's trash attempt to the
// program's own question box on the GUI thread and back: only the answer
// given in that box deletes the item for good.
#include "shell/DeleteDialogs.h"
#include "shell/ShellDeleteFiles.h"
#include "shell/Trash.h"
#include "tests/support/SupportModalDialog.h"

#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <stdlib.h>

namespace {

namespace fs = std::filesystem;

// A folder to delete holding a file and a link to a decoy folder beside it,
// whose canary must survive every delete. Removed with remove_all, which
// never follows a link.
class TTrashFixture
{
public:
    // When mkdtemp fails, FRoot stays empty, nothing is made, and Ready() reports false.
    TTrashFixture()
    {
        // mkdtemp fills in the XXXXXX in place, so the pattern must be a writable array.
        char pattern[] = "/tmp/quorvex-trash-unavailable-XXXXXX";
        if (::mkdtemp(pattern) == nullptr)
            return;
        FRoot = pattern;
        fs::create_directories(Item());
        fs::create_directories(FRoot + "/decoy");
        std::ofstream(Item() + "/file") << "x";
        std::ofstream(Canary()) << "canary";
        // The link inside the item leads to the decoy, so a delete that followed links would
        // remove the canary.
        fs::create_directory_symlink(FRoot + "/decoy", Item() + "/link");
    }
    ~TTrashFixture()
    {
        // The error_code overload keeps a failed cleanup from throwing out of the destructor.
        std::error_code ignored;
        if (!FRoot.empty())
            fs::remove_all(FRoot, ignored);
    }
    bool Ready() const { return !FRoot.empty(); }
    std::string Item() const { return FRoot + "/item"; }
    std::string Canary() const { return FRoot + "/decoy/canary"; }

private:
    std::string FRoot;
};

// Matches the button text exactly, mnemonic ampersand included; gives nullptr when no button
// matches or when the match is not a QPushButton.
QPushButton* ButtonNamed(QMessageBox* Box, const QString& Text)
{
    for (QAbstractButton* button : Box->buttons())
        if (button->text() == Text)
            return qobject_cast<QPushButton*>(button);
    return nullptr;
}

} // namespace

TEST(TrashUnavailable, TheGuiThreadAsksAndOnlyYesDeletesForGood)
{
    enum class TAnswer
    {
        Yes,
        No,
        // Return activates the box's default button, which the test expects to be No.
        Enter // the default button
    };
    const struct
    {
        const char* Name;
        TAnswer Answer;
        bool Deleted;
    } cases[] = {
        {"Yes", TAnswer::Yes, true},
        {"No", TAnswer::No, false},
        {"Enter", TAnswer::Enter, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // Each case builds its own fixture, so an item deleted in one case cannot affect the next.
        TTrashFixture fixture;
        ASSERT_TRUE(fixture.Ready());
        const std::string item = fixture.Item();

        // The lock guards trashTried and trashOnGuiThread, which the Trash override writes from
        // whatever thread calls it.
        std::mutex lock;
        std::vector<std::string> trashTried;
        bool trashOnGuiThread = false;
        TDeleteJobOptions options;
        // Every trash attempt is recorded with its thread and reports TrashUnavailable, so the
        // item can only be removed through the question.
        options.Trash = [&](const std::string& APath) {
            std::lock_guard guard(lock);
            trashTried.push_back(APath);
            // Once any call has run on the GUI thread, the flag stays true.
            trashOnGuiThread = trashOnGuiThread || QThread::currentThread() == qApp->thread();
            return TrashUnavailable;
        };

        QString question, defaultButton;
        bool questionOnGuiThread = false;
        // The confirmation handler checks its text, then sets up the handler for the trash
        // question before clicking Yes.
        OnModalDialog<QMessageBox>([&](QMessageBox* confirm) {
            EXPECT_EQ(confirm->text(), TDeleteDialogsWidgets::ConfirmText({item}, true));
            // The trash question comes once the worker has tried the trash.
            OnModalDialog<QMessageBox>([&](QMessageBox* box) {
                question = box->text();
                questionOnGuiThread = box->thread() == qApp->thread();
                // Left empty when the box has no default button.
                defaultButton = box->defaultButton() ? box->defaultButton()->text() : QString();
                if (c.Answer == TAnswer::Enter) {
                    QTest::keyClick(box, Qt::Key_Return);
                    return;
                }
                QPushButton* answer = ButtonNamed(box, c.Answer == TAnswer::Yes ? "&Yes" : "&No");
                ASSERT_NE(answer, nullptr);
                answer->click();
            });
            QPushButton* yes = ButtonNamed(confirm, "&Yes");
            ASSERT_NE(yes, nullptr);
            yes->click();
        });
        TDeleteDialogsWidgets dialogs(nullptr);
        bool aborted = false;
        // The options carry the Trash override into the delete job.
        const int code = ShellDeleteFiles({item}, true, dialogs, aborted, options);
        EndModalDialogWaits();

        // The trash was tried exactly once, and only with the item's path.
        EXPECT_EQ(trashTried, std::vector<std::string>{item});
        EXPECT_FALSE(trashOnGuiThread) << "the worker tries the trash";
        EXPECT_TRUE(questionOnGuiThread);
        // The path is decoded with QFile::decodeName and enclosed in the isolate marks U+2066 and
        // U+2069.
        EXPECT_EQ(
            question,
            QString("\"\u2066%1\u2069\" cannot be moved to the trash. Do you want to delete it permanently?")
                .arg(QFile::decodeName(QByteArray::fromStdString(item))));
        EXPECT_EQ(defaultButton, QString("&No"));
        // All three answers return 0; only Yes leaves aborted false and removes the item.
        EXPECT_EQ(code, 0);
        EXPECT_EQ(aborted, !c.Deleted);
        // symlink_status checks the item itself without following any link.
        EXPECT_EQ(fs::exists(fs::symlink_status(item)), !c.Deleted);
        EXPECT_TRUE(fs::exists(fixture.Canary())) << "the link inside was not followed";
    }
}
