// Test entry for the core layer: a QCoreApplication so that Qt Core services
// (locale, event loop for queued calls) behave as in the program, in the
// pinned test environment.
#include "tests/support/SupportFixtureHome.h"
#include "tests/support/SupportTestEnvironment.h"

#include "core/WorkerThreads.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    PinTestEnvironment();
    testing::InitGoogleTest(&argc, argv);
    int result = 0;
    {
        QCoreApplication app(argc, argv);
        result = RUN_ALL_TESTS();
    }
    // As the program ends; the fixture home goes also when a worker left
    // behind makes it end with _exit, which skips the exit handlers.
    EndWorkerThreads(result, RemoveFixtureHome);
    return result;
}
