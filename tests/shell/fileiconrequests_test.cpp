#include "shell/ShellFileIconRequests.h"
#include "tests/support/SupportDebugCapture.h"

#include <gtest/gtest.h>

#include <set>

namespace {

std::unique_ptr<TSHGetFileInfoProperties> Request(const std::string& APath, int64_t ATime = 0)
{
    auto request = std::make_unique<TSHGetFileInfoProperties>(ATime);
    request->SetPath(APath);
    return request;
}

} // namespace

// Asking, answering and claiming: -2 for no request, -1 while pending (an
// answer of -1 keeps it pending), the index once answered, and the request
// is gone after it was claimed.
TEST(FileIconRequestList, AskAnswerClaim)
{
    TSHGetFileInfoPropertiesList list;
    EXPECT_EQ(list.PopSysIconIndex("/d/a.txt"), IconRequestMissing);
    auto request = Request("/d/a.txt");
    const int id = request->UniqueID();
    list.Add(std::move(request));
    EXPECT_EQ(list.PopSysIconIndex("/d/a.txt"), IconRequestPending);
    // Each answer names the request's path; an unknown identifier none.
    EXPECT_EQ(list.LinkSysIconWithPath(id, -1), "/d/a.txt");
    EXPECT_EQ(list.PopSysIconIndex("/d/a.txt"), IconRequestPending);
    EXPECT_EQ(list.LinkSysIconWithPath(id + 1000, 9), ""); // another request's answer
    EXPECT_EQ(list.PopSysIconIndex("/d/a.txt"), IconRequestPending);
    EXPECT_EQ(list.LinkSysIconWithPath(id, 7), "/d/a.txt");
    EXPECT_EQ(list.Count(), 1);
    EXPECT_EQ(list.PopSysIconIndex("/d/a.txt"), 7);
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.PopSysIconIndex("/d/a.txt"), IconRequestMissing);
}

// Answers are matched by identifier, paths byte for byte.
TEST(FileIconRequestList, AnswersMatchByIdentifierAndPathsExactly)
{
    TSHGetFileInfoPropertiesList list;
    auto lower = Request("/d/a.txt");
    auto upper = Request("/d/A.txt");
    const int lowerId = lower->UniqueID();
    const int upperId = upper->UniqueID();
    ASSERT_NE(lowerId, upperId);
    list.Add(std::move(lower));
    list.Add(std::move(upper));
    EXPECT_EQ(list.LinkSysIconWithPath(upperId, 3), "/d/A.txt");
    EXPECT_EQ(list.PopSysIconIndex("/d/a.txt"), IconRequestPending);
    EXPECT_EQ(list.PopSysIconIndex("/d/A.txt"), 3);
    list.LinkSysIconWithPath(lowerId, 4);
    EXPECT_EQ(list.PopSysIconIndex("/d/a.txt"), 4);
}

// With two requests for one path (or one identifier) the first added counts;
// once it is claimed, the next one answers.
TEST(FileIconRequestList, FirstRequestInListOrderCounts)
{
    TSHGetFileInfoPropertiesList list;
    auto first = Request("/same");
    auto second = Request("/same");
    const int firstId = first->UniqueID();
    const int secondId = second->UniqueID();
    list.Add(std::move(first));
    list.Add(std::move(second));
    list.LinkSysIconWithPath(secondId, 6);
    EXPECT_EQ(list.PopSysIconIndex("/same"), IconRequestPending);
    list.LinkSysIconWithPath(firstId, 5);
    EXPECT_EQ(list.PopSysIconIndex("/same"), 5);
    EXPECT_EQ(list.PopSysIconIndex("/same"), 6);
    EXPECT_EQ(list.PopSysIconIndex("/same"), IconRequestMissing);

    // Two requests sharing an identifier: the answer goes to the first.
    auto a = Request("/a");
    auto b = Request("/b");
    const int shared = a->UniqueID();
    b->Assign(*a);
    b->SetPath("/b");
    list.Add(std::move(a));
    list.Add(std::move(b));
    list.LinkSysIconWithPath(shared, 1);
    EXPECT_EQ(list.PopSysIconIndex("/b"), IconRequestPending);
    EXPECT_EQ(list.PopSysIconIndex("/a"), 1);
    list.LinkSysIconWithPath(shared, 2); // now the second one's
    EXPECT_EQ(list.PopSysIconIndex("/b"), 2);
    EXPECT_EQ(list.Count(), 0);
}

// Identifiers come from a counter: no two requests share one.
TEST(FileIconRequestList, IdentifiersAreUniqueAndCopiesKeepThem)
{
    std::set<int> ids;
    for (int i = 0; i < 5000; ++i) {
        TSHGetFileInfoProperties request;
        EXPECT_GE(request.UniqueID(), 0);
        ids.insert(request.UniqueID());
    }
    EXPECT_EQ(ids.size(), 5000u);

    auto original = Request("/x", 100);
    original->SetSysIconIndex(5);
    TSHGetFileInfoProperties copy(200);
    copy.Assign(*original);
    EXPECT_EQ(copy.UniqueID(), original->UniqueID());
    EXPECT_EQ(copy.Path(), "/x");
    EXPECT_EQ(copy.SysIconIndex(), 5);
    EXPECT_EQ(copy.TimeStamp(), 200);
}

// Purging drops requests stamped strictly before the reference time, answered
// or not, and traces how many; a purge that drops nothing writes nothing.
TEST(FileIconRequestList, RemoveOutdatedItemsDropsOlderRequestsAndTraces)
{
    TSHGetFileInfoPropertiesList list;
    auto answered = Request("/old-answered", 100);
    const int answeredId = answered->UniqueID();
    list.Add(std::move(answered));
    list.LinkSysIconWithPath(answeredId, 2);
    list.Add(Request("/old-pending", 499));
    list.Add(Request("/exact", 500));
    list.Add(Request("/new", 900));
    {
        DebugCapture capture;
        EXPECT_EQ(list.RemoveOutdatedItems(50), 0);
        EXPECT_TRUE(capture.Lines().empty());
    }
    DebugCapture capture;
    EXPECT_EQ(list.RemoveOutdatedItems(500), 2);
    EXPECT_EQ(list.Count(), 2);
    EXPECT_EQ(list.PopSysIconIndex("/old-answered"), IconRequestMissing);
    EXPECT_EQ(list.PopSysIconIndex("/old-pending"), IconRequestMissing);
    EXPECT_EQ(list.PopSysIconIndex("/exact"), IconRequestPending);
    EXPECT_EQ(list.PopSysIconIndex("/new"), IconRequestPending);
    const auto lines = capture.Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("RemoveOutdatedItems: 2: ", 0), 0u) << lines[0];
}

TEST(FileIconRequestList, ClearDropsEverything)
{
    TSHGetFileInfoPropertiesList list;
    list.Add(Request("/a"));
    list.Add(Request("/b"));
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.PopSysIconIndex("/a"), IconRequestMissing);
}
