// After Cancel nothing more moves: a Cancel that comes while the act on an
// item is under way (the move to the trash begun or its info file written,
// the delete for good reporting the entry it is about to remove) leaves the
// item where it was, and the trash holds no info file for it. The job's own
// callbacks set the Cancel at the point each case names, as a user's Cancel
// on another thread may land there while the worker waits on a slow mount.
#include "shell/DeleteJob.h"
#include "tests/support/SupportDeleteFixture.h"
#include "tests/support/SupportDeleteQuestions.h"
#include "tests/support/SupportEnvironmentVariable.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include <dirent.h>

namespace {

// The names in AFolder (none when it does not exist).
std::vector<std::string> EntriesIn(const std::string& AFolder)
{
    std::vector<std::string> names;
    DIR* dir = ::opendir(AFolder.c_str());
    if (!dir)
        return names;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    ::closedir(dir);
    return names;
}

// Sets the Cancel when the job reports the path ACancelAt; no question is
// expected.
class TCancellingQuestions : public TNoQuestions
{
public:
    TCancellingQuestions(std::atomic<bool>& ACancel, std::string ACancelAt)
        : FCancel(ACancel), FCancelAt(std::move(ACancelAt))
    {
    }
    void OnItem(const std::string& APath) override
    {
        if (APath == FCancelAt)
            FCancel.store(true);
    }

private:
    std::atomic<bool>& FCancel;
    const std::string FCancelAt;
};

TEST(DeleteCancel, NothingMovesOnceCancelIsSetDuringTheAct)
{
    enum class TCancelAt
    {
        ItemReported,  // the job reports the item: the trash move or the removal comes next
        InnerReported, // the walk reports the entry inside that it removes next
        InfoWritten    // the move to the trash wrote the info file and renames next
    };
    const struct
    {
        const char* Name;
        bool ToTrash;
        bool Folder; // the item is a folder holding "inner"
        TCancelAt At;
    } cases[] = {
        {"a file to the trash, as its move begins", true, false, TCancelAt::ItemReported},
        {"a file to the trash, once its info file is written", true, false, TCancelAt::InfoWritten},
        {"a folder to the trash, once its info file is written", true, true, TCancelAt::InfoWritten},
        {"a file for good, as it is reported", false, false, TCancelAt::ItemReported},
        {"a folder for good, as the entry inside is reported", false, true, TCancelAt::InnerReported},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TDeleteFixtureTree tree("quorvex-cancel");
        const std::string data = tree.Dir("data");
        const EnvironmentVariable dataHome("XDG_DATA_HOME", data.c_str());
        const std::string item = c.Folder ? tree.Dir("item") : tree.File("item", "kept");
        const std::string inner = c.Folder ? tree.File("item/inner", "kept") : std::string();
        ASSERT_TRUE(PathExists(item));

        std::atomic<bool> cancel{false};
        TDeleteJobOptions options;
        if (c.At == TCancelAt::InfoWritten) {
            options.BeforeTrashRename = [&cancel, &data](const std::string&) {
                // The move is under way: its info file is there.
                EXPECT_EQ(EntriesIn(data + "/Trash/info").size(), 1u);
                cancel.store(true);
            };
        }
        TCancellingQuestions questions(cancel, c.At == TCancelAt::ItemReported    ? item
                                               : c.At == TCancelAt::InnerReported ? inner
                                                                                  : std::string());
        TDeleteJob job(DeleteItemsOfPaths({item}), c.ToTrash, options);
        const TDeleteJobResult result = job.Run(questions, cancel);

        ASSERT_TRUE(cancel.load()) << "the job never reached the point of the Cancel";
        EXPECT_TRUE(PathExists(item));
        if (c.Folder) {
            EXPECT_TRUE(PathExists(inner));
        }
        EXPECT_TRUE(EntriesIn(data + "/Trash/info").empty());
        EXPECT_TRUE(EntriesIn(data + "/Trash/files").empty());
        EXPECT_TRUE(result.Aborted);
        EXPECT_TRUE(result.NotDeleted.empty());
        EXPECT_EQ(result.Code, 0);
        EXPECT_EQ(questions.Asked, 0);
    }
}

} // namespace
