// Two objects on one ini file in two threads (the settings and a clone of
// them): the file lock keeps every key of both.
#include "app/QxIniFile.h"
#include "core/AtomicFileWriter.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <latch>
#include <thread>

TEST(QxIniFileConcurrency, TwoThreadsWritingOneFileKeepEveryKey)
{
    constexpr int KeysEach = 100;
    QTemporaryDir dir;
    const QString path = dir.filePath("shared.ini");
    // Syncing to disk adds nothing to the interleaving under test.
    const auto previous = TAtomicFileWriter::SetSystemCalls(
        {TAtomicFileWriter::DefaultSystemCalls().Write, [](int) { return 0; }});
    std::latch start(2);
    const auto writer = [&](int index) {
        TQxIniFile ini(path);
        start.arrive_and_wait();
        for (int key = 0; key < KeysEach; ++key)
            EXPECT_TRUE(
                ini.WriteInteger(QStringLiteral("T%1").arg(index), QStringLiteral("k%1").arg(key), key));
    };
    std::thread first(writer, 0);
    std::thread second(writer, 1);
    first.join();
    second.join();
    TAtomicFileWriter::SetSystemCalls(previous);

    const TQxIniValues values = TQxIniFile(path).ReadValues();
    int kept = 0;
    for (int index = 0; index < 2; ++index)
        for (int key = 0; key < KeysEach; ++key)
            kept += values.ReadInteger(QStringLiteral("T%1").arg(index), QStringLiteral("k%1").arg(key),
                                       -1) == key;
    EXPECT_EQ(kept, 2 * KeysEach);
}
