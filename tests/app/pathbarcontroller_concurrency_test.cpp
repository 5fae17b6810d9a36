// The path bar's sub-folder popups while their listing runs on a worker: the
// window goes on, the popup opens only while still wanted, and a listing that
// outlives the controller reaches nothing.
#include "tests/app/PathBarTestSupport.h"

#include "controls/PathBarFolders.h"
#include "controls/QxCanvas.h"

#include <QTimer>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <thread>

namespace {

// A lister for the controller's workers: each listing of a folder waits
// until the test opens that folder, then answers with the folder's names.
// Its state is shared with the lister, so a worker left behind by a
// controller that went keeps it alive.
class TGatedLister
{
public:
    TGatedLister() : FState(std::make_shared<TState>()) { FState->GuiThread = std::this_thread::get_id(); }

    TPathProbe::TFolderLister Lister() const
    {
        return [state = FState](const std::string& AFolder, int& AError) {
            std::unique_lock lock(state->Lock);
            if (std::this_thread::get_id() == state->GuiThread)
                state->ListedOnGuiThread = true;
            ++state->Calls[AFolder];
            state->Changed.notify_all();
            state->Changed.wait(lock, [&] { return state->Open.count(AFolder) > 0; });
            ++state->Returned;
            state->Changed.notify_all();
            AError = 0;
            return state->Answers[AFolder];
        };
    }

    void SetAnswer(const std::string& AFolder, std::vector<std::string> ANames)
    {
        std::lock_guard lock(FState->Lock);
        std::vector<TSubFolderEntry>& entries = FState->Answers[AFolder];
        for (std::string& name : ANames)
            entries.push_back({std::move(name), false});
    }
    void Open(const std::string& AFolder)
    {
        std::lock_guard lock(FState->Lock);
        FState->Open.insert(AFolder);
        FState->Changed.notify_all();
    }
    void Close(const std::string& AFolder)
    {
        std::lock_guard lock(FState->Lock);
        FState->Open.erase(AFolder);
    }
    // Waits (bounded against a hang) until AFolder was listed ACount times.
    bool WaitForCalls(const std::string& AFolder, int ACount)
    {
        std::unique_lock lock(FState->Lock);
        return FState->Changed.wait_for(lock, std::chrono::seconds(20),
                                        [&] { return FState->Calls[AFolder] >= ACount; });
    }
    bool WaitForReturns(int ACount)
    {
        std::unique_lock lock(FState->Lock);
        return FState->Changed.wait_for(lock, std::chrono::seconds(20),
                                        [&] { return FState->Returned >= ACount; });
    }
    int Calls(const std::string& AFolder) const
    {
        std::lock_guard lock(FState->Lock);
        return FState->Calls[AFolder];
    }
    bool ListedOnGuiThread() const
    {
        std::lock_guard lock(FState->Lock);
        return FState->ListedOnGuiThread;
    }

private:
    struct TState
    {
        std::mutex Lock;
        std::condition_variable Changed;
        std::set<std::string> Open;
        std::map<std::string, int> Calls;
        std::map<std::string, std::vector<TSubFolderEntry>> Answers;
        int Returned = 0;
        std::thread::id GuiThread;
        bool ListedOnGuiThread = false;
    };
    std::shared_ptr<TState> FState;
};

// The bar over /srv/a/b (parts Home, /, srv, a, b) with gated listings.
class PathBarControllerGated : public PathBarController
{
protected:
    static constexpr int PartB = 4; // "/srv/a/b"
    static constexpr int PartA = 3; // "/srv/a"

    void SetUp() override
    {
        Gate.SetAnswer("/srv/a/b", {"y", "x"});
        Gate.SetAnswer("/srv/a", {"c", "b"});
        Lister = Gate.Lister();
        PathBarController::SetUp();
        Controller->SetShownPath("/srv/a/b");
    }

    // Clicks a part's arrow and waits until its folder is being listed (for
    // the ACall-th time).
    void ClickArrowAndWaitForListing(int APart, const std::string& AFolder, int ACall = 1)
    {
        ClickArrow(APart);
        ASSERT_TRUE(Gate.WaitForCalls(AFolder, ACall)) << AFolder;
    }

    // The states the bar paints its segments in, by the segment's left edge.
    std::map<int, TpvItemState> PaintedStates()
    {
        std::map<int, TpvItemState> states;
        Bar->SetOwnerDraw(true);
        Bar->OnOwnerDraw = [&](TgwPathViewer*, TQxCanvas&, const TRect& ARect, const QString&,
                               TpvItemState AState, bool) { states[ARect.Left] = AState; };
        Bar->RenderBar();
        Bar->OnOwnerDraw = nullptr;
        Bar->SetOwnerDraw(false);
        return states;
    }

    // The segments painted other than normal: left edge and state.
    std::map<int, TpvItemState> PressedOrHot()
    {
        std::map<int, TpvItemState> result;
        for (const auto& [left, state] : PaintedStates())
            if (state != isNormal)
                result[left] = state;
        return result;
    }

    // The part's text and arrow painted pressed, nothing else.
    std::map<int, TpvItemState> PartPressed(int APart)
    {
        return {{Segment(APart, false)->Left, isArrowPressed}, {Segment(APart, true)->Left, isArrowPressed}};
    }

    TGatedLister Gate;
};

} // namespace

TEST_F(PathBarControllerGated, ABlockedListingLeavesTheWindowRunningWithTheArrowPressed)
{
    ClickArrowAndWaitForListing(PartB, "/srv/a/b");
    const unsigned wait = Bar->HeldPopup();
    EXPECT_NE(wait, 0u);
    EXPECT_TRUE(Bar->PopupPending());
    EXPECT_EQ(Controller->PopupMenu(), nullptr);

    // The GUI thread goes on: timers and posted work run while the listing
    // is stuck.
    bool timerRan = false;
    QTimer::singleShot(0, Bar, [&] { timerRan = true; });
    ASSERT_TRUE(DrainUntil(Queue, [&] { return timerRan; }));

    // The arrow stays pressed wherever the mouse goes.
    EXPECT_EQ(PressedOrHot(), PartPressed(PartB));
    const std::optional<TPathSegment> srv = Segment(2, false);
    ASSERT_TRUE(srv);
    const QPoint over((srv->Left + srv->Right) / 2, 12);
    QMouseEvent move(QEvent::MouseMove, QPointF(over), QPointF(Bar->mapToGlobal(over)), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(Bar, &move);
    EXPECT_EQ(PressedOrHot(), PartPressed(PartB));

    // Another click on the waiting arrow asks for nothing new.
    ClickArrow(PartB);
    QCoreApplication::processEvents();
    EXPECT_EQ(Bar->HeldPopup(), wait);
    EXPECT_EQ(Gate.Calls("/srv/a/b"), 1);
    EXPECT_EQ(Controller->ListingsPending(), 1);

    Gate.Open("/srv/a/b");
    WaitForListings();
    TScrollPopupMenu* menu = Controller->PopupMenu();
    ASSERT_NE(menu, nullptr);
    ASSERT_NE(menu->Form(), nullptr);
    EXPECT_TRUE(menu->Form()->isVisible());
    EXPECT_EQ(PathsOf(*menu), (std::vector<std::string>{"/srv/a/b/x", "/srv/a/b/y"}));
    EXPECT_EQ(Controller->findChildren<TScrollPopupMenu*>().size(), 1);
    // The bar is idle again, as after any popup.
    EXPECT_EQ(Bar->HeldPopup(), 0u);
    EXPECT_FALSE(Bar->PopupPending());
    EXPECT_TRUE(PressedOrHot().empty());
    EXPECT_EQ(Gate.Calls("/srv/a/b"), 1);
    EXPECT_FALSE(Gate.ListedOnGuiThread());
}

TEST_F(PathBarControllerGated, AnAnswerAfterTheWaitWasCancelledOpensNothing)
{
    Host.HomeItems = {"/", "/home"};
    auto* other = new QWidget(Window.get());
    other->setGeometry(0, 100, 100, 50);
    const struct
    {
        const char* What;
        std::function<void()> Cancel;
        std::vector<std::string> Shown;      // what the window was asked to show
        std::vector<std::string> PopupPaths; // the popup open afterwards
    } cases[] = {
        {"Escape", [&] { SendKey(Bar, Qt::Key_Escape); }, {}, {}},
        {"a press elsewhere in the window",
         [&] {
             QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5),
                               QPointF(other->mapToGlobal(QPoint(5, 5))), Qt::LeftButton, Qt::LeftButton,
                               Qt::NoModifier);
             QCoreApplication::sendEvent(other, &press);
         },
         {},
         {}},
        {"a click on another part", [&] { Click(*Segment(2, false)); }, {"/srv"}, {}},
        {"another popup", [&] { ClickArrow(0); }, {}, {"/", "/home"}},
        {"editing",
         [&] {
             Bar->DoEdit();
             Bar->ExitEditMode();
         },
         {},
         {}},
        {"a new path", [&] { Controller->SetShownPath("/srv/a/b/x"); }, {}, {}},
        {"the focus leaving",
         [&] {
             QFocusEvent out(QEvent::FocusOut, Qt::MouseFocusReason);
             QCoreApplication::sendEvent(Bar, &out);
         },
         {},
         {}},
        {"the window closed",
         [&] {
             Window->show();
             Window->hide();
         },
         {},
         {}},
    };
    int call = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        Controller->SetShownPath("/srv/a/b");
        Host.Shown.clear();
        ClickArrowAndWaitForListing(PartB, "/srv/a/b", ++call);
        ASSERT_NE(Bar->HeldPopup(), 0u);

        c.Cancel();
        EXPECT_EQ(Bar->HeldPopup(), 0u);
        for (const auto& [left, state] : PaintedStates())
            EXPECT_NE(state, isArrowPressed) << "segment at " << left;

        Gate.Open("/srv/a/b");
        WaitForListings();
        Gate.Close("/srv/a/b");
        std::vector<std::string> shown;
        for (const TShowCall& s : Host.Shown)
            shown.push_back(s.Path);
        EXPECT_EQ(shown, c.Shown);
        TScrollPopupMenu* menu = Controller->PopupMenu();
        if (c.PopupPaths.empty()) {
            EXPECT_EQ(menu, nullptr);
            EXPECT_TRUE(Controller->findChildren<TScrollPopupMenu*>().isEmpty());
        } else {
            ASSERT_NE(menu, nullptr);
            EXPECT_EQ(PathsOf(*menu), c.PopupPaths);
            EXPECT_EQ(Controller->findChildren<TScrollPopupMenu*>().size(), 1);
            delete menu;
        }
        EXPECT_EQ(Bar->HeldPopup(), 0u);
        DeferredDeletes();
        QCoreApplication::sendPostedEvents(Bar, TgwPathViewer::PopupDoneEventType());
    }
}

TEST_F(PathBarControllerGated, TwoQuickClicksGiveOnePopupForTheLatest)
{
    // Whichever listing arrives first, the popup is the second arrow's.
    const std::vector<std::string> orders[] = {{"/srv/a/b", "/srv/a"}, {"/srv/a", "/srv/a/b"}};
    int call = 0;
    for (const std::vector<std::string>& order : orders) {
        SCOPED_TRACE(order.front() + " answers first");
        ++call;
        ClickArrowAndWaitForListing(PartB, "/srv/a/b", call);
        ClickArrowAndWaitForListing(PartA, "/srv/a", call);
        for (const std::string& folder : order) {
            const int before = Controller->ListingsPending();
            Gate.Open(folder);
            ASSERT_TRUE(DrainUntil(Queue, [&] { return Controller->ListingsPending() < before; }));
        }
        EXPECT_EQ(Controller->findChildren<TScrollPopupMenu*>().size(), 1);
        TScrollPopupMenu* menu = Controller->PopupMenu();
        ASSERT_NE(menu, nullptr);
        EXPECT_EQ(PathsOf(*menu), (std::vector<std::string>{"/srv/a/b", "/srv/a/c"}));
        EXPECT_EQ(Bar->HeldPopup(), 0u);
        delete menu;
        Gate.Close("/srv/a/b");
        Gate.Close("/srv/a");
    }
}

TEST_F(PathBarControllerGated, AnAnswerAfterTheControllerOrTheWindowWentReachesNothing)
{
    const struct
    {
        const char* What;
        bool WholeWindow;
    } cases[] = {{"the controller", false}, {"the window", true}};
    // Each case makes its own controller, with its own lister.
    delete Controller;
    Controller = nullptr;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        TGatedLister gate;
        gate.SetAnswer("/srv/a/b", {"x"});
        Controller = new TPathBarController(Bar, Host, Queue, Window.get(), gate.Lister());
        Controller->SetShownPath("/srv/a/b");
        ClickArrow(PartB);
        ASSERT_TRUE(gate.WaitForCalls("/srv/a/b", 1));
        ASSERT_NE(Bar->HeldPopup(), 0u);

        // Neither waits for the stuck listing.
        if (c.WholeWindow) {
            Window.reset();
            Bar = nullptr;
        } else {
            delete Controller;
            // The bar no longer waits for a popup nobody will open.
            EXPECT_EQ(Bar->HeldPopup(), 0u);
            EXPECT_FALSE(Bar->PopupPending());
        }
        Controller = nullptr;
        gate.Open("/srv/a/b");
        ASSERT_TRUE(gate.WaitForReturns(1));
        // Whatever the worker could still post is dropped unrun.
        ASSERT_TRUE(DrainUntil(Queue, [&] { return Queue.PendingCount() == 0; }));
        QCoreApplication::processEvents();
        EXPECT_TRUE(Host.Shown.empty());
    }
}
