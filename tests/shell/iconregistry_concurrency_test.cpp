#include "shell/IconRegistry.h"
#include "shell/ShellUtils.h"

#include <gtest/gtest.h>

#include <latch>
#include <map>
#include <set>
#include <thread>
#include <vector>

// Two threads register overlapping names at once: each name gets exactly one
// index, every index one name, and both threads see the same index for it.
TEST(IconRegistryConcurrency, IndexesFromTwoThreadsStayUnique)
{
    constexpr int Names = 3000;
    TIconRegistry registry;
    std::latch start(2);
    std::vector<int> seen[2];
    auto worker = [&](int AThread) {
        std::vector<int>& mine = seen[AThread];
        mine.resize(Names);
        start.arrive_and_wait();
        // Thread 0 walks up, thread 1 down: they meet in the middle.
        for (int n = 0; n < Names; ++n) {
            const int i = AThread == 0 ? n : Names - 1 - n;
            mine[i] =
                registry.Register({QStringLiteral("icon-%1").arg(i), {}, QAbstractFileIconProvider::File});
        }
    };
    std::thread a(worker, 0);
    std::thread b(worker, 1);
    a.join();
    b.join();
    std::set<int> indexes;
    for (int i = 0; i < Names; ++i) {
        ASSERT_EQ(seen[0][i], seen[1][i]) << i;
        ASSERT_GE(seen[0][i], 0);
        ASSERT_LT(seen[0][i], Names);
        indexes.insert(seen[0][i]);
        ASSERT_EQ(registry.Spec(seen[0][i]).Name, QStringLiteral("icon-%1").arg(i));
    }
    EXPECT_EQ(indexes.size(), size_t(Names));
    EXPECT_EQ(registry.Count(), Names);
}

// Icon lookups by name run on worker threads against the program registry.
TEST(IconRegistryConcurrency, LookupsByNameAgreeAcrossThreads)
{
    const char* names[] = {"a.txt", "b.png", "c.pdf", "d.tar.gz", "", "e.qzqz", "f.html", "g.mp3"};
    std::latch start(2);
    std::map<std::string, int> results[2];
    auto worker = [&](int AThread) {
        start.arrive_and_wait();
        for (int round = 0; round < 50; ++round)
            for (const char* name : names)
                results[AThread][name] = GetShellIconIndex(name);
    };
    std::thread a(worker, 0);
    std::thread b(worker, 1);
    a.join();
    b.join();
    EXPECT_EQ(results[0], results[1]);
    EXPECT_EQ(results[0].at(""), results[0].at("e.qzqz"));
    EXPECT_NE(results[0].at("a.txt"), results[0].at("b.png"));
}
