// Test entry for the core layer: a QCoreApplication so that Qt Core services
// (locale, event loop for queued calls) behave as in the program, in the
// pinned test environment.
#include "tests/support/SupportTestEnvironment.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    PinTestEnvironment();
    testing::InitGoogleTest(&argc, argv);
    QCoreApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
