#pragma once

// The path-bar controller's test fixture: a window with a bar and a
// controller whose window side is recorded, the mouse as the user uses it,
// and a folder with sub-folders, links and files.

#include "app/PathBarController.h"
#include "controls/PathMenu.h"
#include "controls/ScrollPopup.h"
#include "controls/gwPathViewer.h"
#include "core/GuiThreadQueue.h"
#include "tests/support/SupportGate.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPixmap>
#include <QTemporaryDir>
#include <QWidget>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

struct TShowCall
{
    std::string Path;
    bool Rescan;
    bool operator==(const TShowCall&) const = default;
};

// Records what the controller asks of the window.
class TFakeHost : public TPathBarHost
{
public:
    void ShowPath(const std::string& APath, bool ARescan) override { Shown.push_back({APath, ARescan}); }
    void ShowHomeView() override { ++HomeViews; }
    std::string LastScanDir() const override { return LastScan; }
    std::vector<std::string> HomeItemPaths() const override { return HomeItems; }
    QIcon HomeMenuIcon(const std::string& APath) const override
    {
        IconAsked.push_back(APath);
        QPixmap pixmap(16, 16);
        pixmap.fill(APath == "/" ? Qt::red : Qt::blue);
        return QIcon(pixmap);
    }
    QIcon HomeImage() const override
    {
        QPixmap pixmap(16, 16);
        pixmap.fill(Qt::green);
        return QIcon(pixmap);
    }
    std::string CurrentDir() const override { return Current; }

    std::vector<TShowCall> Shown;
    int HomeViews = 0;
    std::string LastScan = "/srv/last scan";
    std::vector<std::string> HomeItems;
    mutable std::vector<std::string> IconAsked;
    std::string Current = "/base/dir";
};

inline void DeferredDeletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

inline void SendKey(QWidget* ATarget, int AKey)
{
    QKeyEvent event(QEvent::KeyPress, AKey, Qt::NoModifier);
    QCoreApplication::sendEvent(ATarget, &event);
}

class PathBarController : public testing::Test
{
protected:
    void SetUp() override
    {
        Window = std::make_unique<QWidget>();
        Window->resize(600, 200);
        Bar = new TgwPathViewer(Window.get());
        Bar->setGeometry(0, 0, 600, 25);
        Controller = new TPathBarController(Bar, Host, Queue, Window.get(), Lister);
    }

    void TearDown() override
    {
        Window.reset();
        DeferredDeletes();
        DeferredDeletes();
    }

    void Mouse(QEvent::Type AType, QPoint APos)
    {
        const Qt::MouseButtons held = AType == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton;
        QMouseEvent event(AType, QPointF(APos), QPointF(Bar->mapToGlobal(APos)), Qt::LeftButton, held,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(Bar, &event);
    }

    std::optional<TPathSegment> Segment(int APart, bool AArrow, bool AFirstArrow = false)
    {
        for (const TPathSegment& s : Bar->Segments())
            if (s.IsFirstArrow == AFirstArrow &&
                (AFirstArrow || (s.PartIndex == APart && s.IsArrow == AArrow)))
                return s;
        return std::nullopt;
    }

    // A full click (press and release) on a segment, as the user makes it.
    void Click(const TPathSegment& ASegment)
    {
        const QPoint at((ASegment.Left + ASegment.Right) / 2, 12);
        Mouse(QEvent::MouseButtonPress, at);
        Mouse(QEvent::MouseButtonRelease, at);
        QCoreApplication::sendPostedEvents(Bar, TgwPathViewer::PopupDoneEventType());
    }

    // Clicks the arrow of a part (or the back arrow).
    void ClickArrow(int APart, bool AFirstArrow = false)
    {
        const std::optional<TPathSegment> arrow = Segment(APart, true, AFirstArrow);
        if (!arrow) {
            ADD_FAILURE() << "no arrow for part " << APart;
            return;
        }
        Click(*arrow);
    }

    // Runs the GUI thread until every listing asked for has arrived.
    void WaitForListings()
    {
        EXPECT_TRUE(DrainUntil(Queue, [&] { return Controller->ListingsPending() == 0; }));
    }

    // Opens the popup of a part's arrow (or of the back arrow) by mouse; a
    // folder's popup once its listing has arrived.
    TScrollPopupMenu* OpenPopup(int APart, bool AFirstArrow = false)
    {
        ClickArrow(APart, AFirstArrow);
        WaitForListings();
        return Controller->PopupMenu();
    }

    static std::vector<std::string> PathsOf(TScrollPopupMenu& AMenu)
    {
        std::vector<std::string> paths;
        for (int i = 0; i < AMenu.Count(); ++i)
            paths.push_back(static_cast<TPathMenuItem*>(AMenu.Item(i))->Path());
        return paths;
    }

    static std::vector<QString> CaptionsOf(TScrollPopupMenu& AMenu)
    {
        std::vector<QString> captions;
        for (int i = 0; i < AMenu.Count(); ++i)
            captions.push_back(AMenu.Item(i)->text());
        return captions;
    }

    // Chooses a line of the open popup with the keyboard, as the user does.
    static void Choose(TScrollPopupMenu& AMenu, int ARow)
    {
        ASSERT_NE(AMenu.Form(), nullptr);
        TPopupListBox* list = AMenu.Form()->ListBox();
        list->setCurrentRow(ARow);
        SendKey(list, Qt::Key_Return);
    }

    TFakeHost Host;
    // Declared before the window: the controller's listings go before it.
    TGuiThreadQueue Queue;
    // Set before SetUp() to list folders another way.
    TPathProbe::TFolderLister Lister;
    std::unique_ptr<QWidget> Window;
    TgwPathViewer* Bar = nullptr;
    TPathBarController* Controller = nullptr;
};

// A folder with sub-folders (with and without dots, hidden, a link to a
// folder) and files that must not be listed.
class TFolderFixture
{
public:
    TFolderFixture()
    {
        Root = QFile::encodeName(Dir.path()).toStdString();
        for (const char* name : {"alpha", "beta.d", ".hidden", "with & amp"})
            mkdir((Root + "/" + name).c_str(), 0755);
        for (const char* name : {"file.txt", "README"})
            std::ofstream(Root + "/" + name) << "x";
        symlink((Root + "/alpha").c_str(), (Root + "/link-to-alpha").c_str());
        symlink((Root + "/file.txt").c_str(), (Root + "/link-to-file").c_str());
    }

    QTemporaryDir Dir;
    std::string Root;
};
