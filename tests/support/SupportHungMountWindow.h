#pragma once

// The main window beside the FUSE test server whose answers can be held: the
// window is made once the server is up, and goes after the server answers
// again and the window's scans have ended, so that nothing is left waiting
// on the mount.

#include "tests/support/SupportFuseServer.h"
#include "tests/support/SupportScanWindow.h"

#include <gtest/gtest.h>

#include <memory>

class THungMountWindowTest : public TFuseTest
{
protected:
    void SetUp() override
    {
        TFuseTest::SetUp();
        if (IsSkipped())
            return;
        Window = MakeMainWindow();
        WindowMade();
    }
    void TearDown() override
    {
        FFuse.Answer();
        if (Window) {
            EXPECT_TRUE(WaitForScansEnded(*Window));
            BeforeWindowGoes();
        }
        Window.reset();
        AfterWindowWent();
        TFuseTest::TearDown();
    }

    // A test's own steps: after the window is made, before it goes (the
    // server answers again by then), after it went.
    virtual void WindowMade() {}
    virtual void BeforeWindowGoes() {}
    virtual void AfterWindowWent() {}

    std::unique_ptr<TFormMain> Window;
};
