#include "controls/ScrollPopup.h"

#include "controls/PathBarMenus.h"
#include "controls/PathMenu.h"
#include "tests/support/SupportWait.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLocale>
#include <QMouseEvent>
#include <QScreen>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QWidget>
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

void DeferredDeletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Every line's item (made now, when the menu makes them on demand).
std::vector<QAction*> ItemsOf(TScrollPopupMenu& AMenu)
{
    std::vector<QAction*> items;
    for (int i = 0; i < AMenu.Count(); ++i)
        items.push_back(AMenu.Item(i));
    return items;
}

TScrollPopupMenu* MenuOf(int ACount, QObject* AOwner, QWidget* AForm, int APopupCount)
{
    auto* menu = new TScrollPopupMenu(AOwner);
    menu->SetPopupForm(AForm);
    menu->SetPopupMode(pmCustom);
    menu->SetPopupCount(APopupCount);
    for (int i = 0; i < ACount; ++i) {
        auto* item = new TPathMenuItem(QString("Folder %1").arg(i));
        item->SetPath("/f/" + std::to_string(i));
        menu->AddItem(item);
    }
    return menu;
}

class ScrollPopup : public testing::Test
{
protected:
    void SetUp() override { Window.resize(300, 200); }
    void TearDown() override { DeferredDeletes(); }

    QRect Area() const { return QGuiApplication::primaryScreen()->availableGeometry(); }

    void SendKey(QWidget* ATarget, int AKey)
    {
        QKeyEvent event(QEvent::KeyPress, AKey, Qt::NoModifier);
        QCoreApplication::sendEvent(ATarget, &event);
    }

    QWidget Window;
};

} // namespace

TEST_F(ScrollPopup, FortyItemsNearTheBottomEdgeShowWholeAndScroll)
{
    TScrollPopupMenu* menu = MenuOf(40, &Window, &Window, 18);
    const QRect area = Area();
    const QPoint point(area.right() - 20, area.bottom() - 5);
    menu->Popup(point.x(), point.y());
    TPopupForm* form = menu->Form();
    ASSERT_NE(form, nullptr);
    TPopupListBox* list = form->ListBox();
    ASSERT_EQ(list->count(), 40);
    const int line = list->sizeHintForRow(0);
    ASSERT_GT(line, 0);
    EXPECT_EQ(list->height(), 18 * line);
    EXPECT_EQ(form->height(), list->height() + 4);
    EXPECT_EQ(list->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_GT(list->verticalScrollBar()->maximum(), 0);
    // Widened for the scroll bar: wider than the widest item plus the margins.
    EXPECT_GT(form->width(), list->sizeHintForColumn(0) + 4);
    // Whole on the screen, flipped above the point, moved in from the right edge.
    EXPECT_TRUE(area.contains(form->frameGeometry())) << form->frameGeometry().y();
    EXPECT_LE(form->geometry().bottom(), point.y());
    EXPECT_LE(form->geometry().right(), area.right());
}

TEST_F(ScrollPopup, FewItemsGetTheirOwnHeightAndNoScrollBar)
{
    TScrollPopupMenu* menu = MenuOf(3, &Window, &Window, 5);
    menu->Popup(Area().left() + 10, Area().top() + 10);
    TPopupListBox* list = menu->Form()->ListBox();
    EXPECT_EQ(list->height(), 3 * list->sizeHintForRow(0));
    EXPECT_EQ(list->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(menu->Form()->pos(), QPoint(Area().left() + 10, Area().top() + 10));
}

TEST_F(ScrollPopup, ChoosingHidesTheWindowFirstThenClicksOnceAndClosesOnce)
{
    TScrollPopupMenu* menu = MenuOf(30, &Window, &Window, 18);
    int closes = 0;
    std::vector<std::string> chosen;
    bool hiddenWhenChosen = false;
    menu->OnClose = [&](TScrollPopupMenu* AMenu) {
        ++closes;
        AMenu->Release(); // safe from here
    };
    QPointer<TScrollPopupMenu> guard(menu);
    for (QAction* item : ItemsOf(*menu))
        QObject::connect(item, &QAction::triggered, [&, item] {
            chosen.push_back(static_cast<TPathMenuItem*>(item)->Path());
            hiddenWhenChosen = !menu->Form() || !menu->Form()->isVisible();
        });
    menu->Popup(Area().left(), Area().top());
    TPopupListBox* list = menu->Form()->ListBox();
    const QRect third = list->visualRect(list->model()->index(3, 0));
    QMouseEvent move(QEvent::MouseMove, QPointF(third.center()),
                     QPointF(list->viewport()->mapToGlobal(third.center())), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QCoreApplication::sendEvent(list->viewport(), &move);
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(third.center()),
                      QPointF(list->viewport()->mapToGlobal(third.center())), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(list->viewport(), &press);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(third.center()),
                        QPointF(list->viewport()->mapToGlobal(third.center())), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QCoreApplication::sendEvent(list->viewport(), &release);
    EXPECT_EQ(chosen, std::vector<std::string>{"/f/3"});
    EXPECT_TRUE(hiddenWhenChosen);
    EXPECT_EQ(closes, 0); // the window goes when control is back in the loop
    DeferredDeletes();
    EXPECT_EQ(closes, 1);
    DeferredDeletes();
    EXPECT_TRUE(guard.isNull());
}

TEST_F(ScrollPopup, EscapeClosesWithoutChoosing)
{
    TScrollPopupMenu* menu = MenuOf(5, &Window, &Window, 18);
    int closes = 0, chosen = 0;
    menu->OnClose = [&](TScrollPopupMenu*) { ++closes; };
    for (QAction* item : ItemsOf(*menu))
        QObject::connect(item, &QAction::triggered, [&] { ++chosen; });
    menu->Popup(Area().left(), Area().top());
    menu->Form()->ListBox()->setCurrentRow(2);
    SendKey(menu->Form()->ListBox(), Qt::Key_Escape);
    DeferredDeletes();
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(chosen, 0);
    EXPECT_EQ(menu->Form(), nullptr);
    // Enter chooses the current line.
    menu->Popup(Area().left(), Area().top());
    menu->Form()->ListBox()->setCurrentRow(4);
    SendKey(menu->Form()->ListBox(), Qt::Key_Return);
    DeferredDeletes();
    EXPECT_EQ(chosen, 1);
    EXPECT_EQ(closes, 2);
}

// The popup flipped above a point near the screen's bottom covers the point
// where the button that opened it went down: the release of that button lands
// on the list and must choose nothing. A press on the list and its release do.
TEST_F(ScrollPopup, OnlyAReleaseAfterAPressOnTheListChooses)
{
    TScrollPopupMenu* menu = MenuOf(30, &Window, &Window, 18);
    std::vector<std::string> chosen;
    for (QAction* item : ItemsOf(*menu))
        QObject::connect(item, &QAction::triggered,
                         [&, item] { chosen.push_back(static_cast<TPathMenuItem*>(item)->Path()); });
    const QRect area = Area();
    const QPoint point(area.left() + 10, area.bottom() - 5);
    menu->Popup(point.x(), point.y());
    TPopupForm* form = menu->Form();
    ASSERT_NE(form, nullptr);
    TPopupListBox* list = form->ListBox();
    QWidget* viewport = list->viewport();
    const QPoint underPoint = viewport->mapFromGlobal(point + QPoint(8, -8));
    ASSERT_GE(list->rowAt(underPoint), 0)
        << "the flipped popup covers the point " << underPoint.x() << "," << underPoint.y() << " form "
        << form->geometry().y() << "+" << form->geometry().height() << " point " << point.y();
    auto send = [&](QEvent::Type AType, Qt::MouseButtons AButtons) {
        QMouseEvent event(AType, QPointF(underPoint), QPointF(viewport->mapToGlobal(underPoint)),
                          Qt::LeftButton, AButtons, Qt::NoModifier);
        QCoreApplication::sendEvent(viewport, &event);
    };
    send(QEvent::MouseMove, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, Qt::NoButton);
    EXPECT_TRUE(chosen.empty());
    ASSERT_EQ(menu->Form(), form);
    EXPECT_TRUE(form->isVisible()) << "the popup stays for the user's choice";

    send(QEvent::MouseButtonPress, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, Qt::NoButton);
    ASSERT_EQ(chosen.size(), 1u);
    EXPECT_EQ(chosen[0], "/f/" + std::to_string(list->rowAt(underPoint)));
}

// A new popup has no current line: Enter chooses nothing and Down makes the
// first line current and highlighted.
TEST_F(ScrollPopup, ANewPopupHasNoCurrentLine)
{
    TScrollPopupMenu* menu = MenuOf(5, &Window, &Window, 18);
    int chosen = 0;
    for (QAction* item : ItemsOf(*menu))
        QObject::connect(item, &QAction::triggered, [&] { ++chosen; });
    auto showFocused = [&] {
        menu->Popup(Area().left(), Area().top());
        TPopupListBox* list = menu->Form()->ListBox();
        // The focus arrives as the window is activated.
        QFocusEvent focusIn(QEvent::FocusIn, Qt::ActiveWindowFocusReason);
        QCoreApplication::sendEvent(list, &focusIn);
        return list;
    };
    TPopupListBox* list = showFocused();
    EXPECT_EQ(list->currentRow(), -1);
    SendKey(list, Qt::Key_Return);
    DeferredDeletes();
    EXPECT_EQ(chosen, 0);

    list = showFocused();
    SendKey(list, Qt::Key_Down);
    EXPECT_EQ(list->currentRow(), 0);
    EXPECT_TRUE(list->selectionModel()->isSelected(list->model()->index(0, 0)))
        << "the current line is the highlighted one";
    SendKey(list, Qt::Key_Return);
    DeferredDeletes();
    EXPECT_EQ(chosen, 1);
}

TEST_F(ScrollPopup, MenuOrWindowMayGoFirst)
{
    // The menu goes while its window shows: the window goes with it and
    // never reports to the freed menu.
    {
        TScrollPopupMenu* menu = MenuOf(5, &Window, &Window, 18);
        int closes = 0;
        menu->OnClose = [&](TScrollPopupMenu*) { ++closes; };
        menu->Popup(Area().left(), Area().top());
        QPointer<TPopupForm> form = menu->Form();
        delete menu;
        EXPECT_TRUE(form.isNull() || !form->isVisible());
        DeferredDeletes();
        EXPECT_TRUE(form.isNull());
        EXPECT_EQ(closes, 0);
    }
    // The owning window goes first: it takes the menu and so the popup.
    {
        auto owner = std::make_unique<QWidget>();
        TScrollPopupMenu* menu = MenuOf(5, owner.get(), owner.get(), 18);
        menu->Popup(Area().left(), Area().top());
        QPointer<TPopupForm> form = menu->Form();
        owner.reset();
        DeferredDeletes();
        EXPECT_TRUE(form.isNull());
    }
    // An empty menu shows nothing.
    TScrollPopupMenu* empty = MenuOf(0, &Window, &Window, 18);
    empty->Popup(0, 0);
    EXPECT_EQ(empty->Form(), nullptr);
}

namespace {

constexpr int ManyLines = 100000;
constexpr int LongLine = 77777;

// A menu of ManyLines lines made on demand; line LongLine has a long name
// unless AWithoutLong. AMade counts the items made.
TScrollPopupMenu* LazyMenuOf(QWidget* AWindow, int& AMade, bool AWithoutLong = false)
{
    auto* menu = new TScrollPopupMenu(AWindow);
    menu->SetPopupForm(AWindow);
    menu->SetPopupMode(pmCustom);
    menu->SetPopupCount(18);
    auto text = [AWithoutLong](int AIndex) {
        return AIndex == LongLine && !AWithoutLong ? QString(60, QLatin1Char('W')) : QString("Folder %1").arg(AIndex);
    };
    menu->AddLazyItems(
        ManyLines,
        [text](int AIndex, bool& AItalic) {
            AItalic = false;
            return text(AIndex);
        },
        [text, &AMade](int AIndex) -> QAction* {
            ++AMade;
            auto* item = new TPathMenuItem(text(AIndex));
            item->SetPath("/f/" + std::to_string(AIndex));
            return item;
        });
    return menu;
}

// Shows the popup and runs the event loop until it shows.
TPopupListBox* ShowLazy(TScrollPopupMenu& AMenu, QPoint APoint)
{
    AMenu.Popup(APoint.x(), APoint.y());
    if (!AMenu.Form())
        return nullptr;
    if (!ProcessEventsUntil([&] { return AMenu.Form() && AMenu.Form()->isVisible(); }))
        return nullptr;
    return AMenu.Form()->ListBox();
}

} // namespace

// A popup of 100,000 lines makes the items of the lines it shows, not one
// per line; it is as wide as its widest line, however far down; the keys,
// the scroll bar and the mouse reach and choose lines far down.
TEST_F(ScrollPopup, ALongMenuMakesOnlyTheItemsItShowsAndChoosesFarDown)
{
    int made = 0;
    TScrollPopupMenu* menu = LazyMenuOf(&Window, made);
    std::vector<std::string> chosen;
    menu->OnItemClick = [&](QAction* AItem) { chosen.push_back(static_cast<TPathMenuItem*>(AItem)->Path()); };
    // Away from the mouse, whose line would be the current one.
    const QPoint place = Area().topLeft() + QPoint(200, 100);
    TPopupListBox* list = ShowLazy(*menu, place);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->count(), ManyLines);
    EXPECT_LT(made, 100) << "a screenful of items, not one per line";

    int madeShort = 0;
    TScrollPopupMenu* shortMenu = LazyMenuOf(&Window, madeShort, true);
    TPopupListBox* shortList = ShowLazy(*shortMenu, place);
    ASSERT_NE(shortList, nullptr);
    EXPECT_GT(list->width(), shortList->width() + 100) << "the long line far down decides the width";
    shortMenu->Form()->CloseAndChoose(false);

    // The keyboard reaches the end and chooses it.
    list->setFocus();
    SendKey(list, Qt::Key_Down);
    EXPECT_EQ(list->currentRow(), 0);
    SendKey(list, Qt::Key_End);
    EXPECT_EQ(list->currentRow(), ManyLines - 1);
    SendKey(list, Qt::Key_Down);
    EXPECT_EQ(list->currentRow(), ManyLines - 1);
    SendKey(list, Qt::Key_Up);
    SendKey(list, Qt::Key_PageUp);
    EXPECT_LT(list->currentRow(), ManyLines - 2);
    SendKey(list, Qt::Key_Home);
    EXPECT_EQ(list->currentRow(), 0);
    SendKey(list, Qt::Key_End);
    SendKey(list, Qt::Key_Return);
    EXPECT_EQ(chosen, std::vector<std::string>{"/f/" + std::to_string(ManyLines - 1)});
    EXPECT_LT(made, 200);
    DeferredDeletes();

    // Scrolled far by the scroll bar, the line under the mouse is chosen.
    list = ShowLazy(*menu, place);
    ASSERT_NE(list, nullptr);
    list->verticalScrollBar()->setValue(LongLine - 3);
    QCoreApplication::processEvents();
    const QPoint at = list->visualRect(list->model()->index(LongLine, 0)).center();
    ASSERT_EQ(list->rowAt(at), LongLine);
    for (const QEvent::Type type : {QEvent::MouseMove, QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QMouseEvent event(type, QPointF(at), QPointF(list->viewport()->mapToGlobal(at)), Qt::LeftButton,
                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(list->viewport(), &event);
    }
    ASSERT_EQ(chosen.size(), 2u);
    EXPECT_EQ(chosen[1], "/f/" + std::to_string(LongLine));
    EXPECT_LT(made, 300);
}

// A popup still being measured that goes (its menu freed, or closed for a
// new one) never shows and reports nothing to a freed menu.
TEST_F(ScrollPopup, ALongMenuGoneWhileMeasuredNeverShows)
{
    int made = 0;
    TScrollPopupMenu* menu = LazyMenuOf(&Window, made);
    int closes = 0;
    menu->OnClose = [&](TScrollPopupMenu*) { ++closes; };
    menu->Popup(Area().left(), Area().top());
    QPointer<TPopupForm> first = menu->Form();
    ASSERT_FALSE(first.isNull());
    EXPECT_FALSE(first->isVisible()) << "measured between events";
    // A second popup replaces the first before it showed.
    menu->Popup(Area().left(), Area().top());
    QPointer<TPopupForm> second = menu->Form();
    ASSERT_NE(second.data(), first.data());
    DeferredDeletes();
    EXPECT_TRUE(first.isNull());
    EXPECT_EQ(closes, 1);
    delete menu;
    EXPECT_TRUE(ProcessEventsUntil([&] { return second.isNull(); }));
    EXPECT_EQ(closes, 1);
}

TEST(PathBarMenus, SubFolderPopupListsEveryFolderAndNoFiles)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string root = QFile::encodeName(dir.path()).toStdString();
    // QTemporaryDir cannot name "bad\xff" to remove it; the byte-wise removal can.
    struct TRemoveAll
    {
        std::string Root;
        ~TRemoveAll() { std::filesystem::remove_all(Root); }
    } removeAll{root};
    for (const char* name : {"plain", "with.dot", ".hidden", "blank ", "bad\xff"})
        ASSERT_EQ(mkdir((root + "/" + name).c_str(), 0755), 0) << name;
    for (const char* name : {"file.txt", "noext", ".hiddenfile"}) {
        const int fd = open((root + "/" + name).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        close(fd);
    }
    ASSERT_EQ(symlink((root + "/plain").c_str(), (root + "/tofolder").c_str()), 0);
    ASSERT_EQ(symlink((root + "/file.txt").c_str(), (root + "/tofile").c_str()), 0);
    ASSERT_EQ(symlink((root + "/missing").c_str(), (root + "/dangling").c_str()), 0);
    // Nothing below a listed folder is read: a deep tree costs nothing.
    ASSERT_EQ(mkdir((root + "/plain/inner").c_str(), 0755), 0);

    TScrollPopupMenu menu;
    int error = -1;
    std::vector<TSubFolderEntry> listed = ListSubFolders(root, error);
    SortSubFolders(listed, QLocale::c());
    AddSubFolderMenuItems(menu, root, std::move(listed));
    EXPECT_EQ(error, 0);
    // The lines keep the sorted order.
    std::vector<std::string> shownOrder;
    for (QAction* action : ItemsOf(menu))
        shownOrder.push_back(qobject_cast<TPathMenuItem*>(action)->Path().substr(root.size() + 1));
    EXPECT_EQ(shownOrder,
              (std::vector<std::string>{".hidden", "bad\xff", "blank ", "plain", "tofolder", "with.dot"}));
    std::map<std::string, bool> found; // path -> is a link
    for (QAction* action : ItemsOf(menu)) {
        auto* item = qobject_cast<TPathMenuItem*>(action);
        ASSERT_NE(item, nullptr);
        found[item->Path()] = item->IsLink();
    }
    const std::map<std::string, bool> expected = {
        {root + "/plain", false},  {root + "/with.dot", false}, {root + "/.hidden", false},
        {root + "/blank ", false}, {root + "/bad\xff", false},  {root + "/tofolder", true},
    };
    EXPECT_EQ(found, expected);

    const struct
    {
        const char* Name;
        int Error;
    } unreadable[] = {{"/nothing-here", ENOENT}, {"/file.txt", ENOTDIR}};
    for (const auto& c : unreadable) {
        EXPECT_TRUE(ListSubFolders(root + c.Name, error).empty()) << c.Name;
        EXPECT_EQ(error, c.Error) << c.Name;
    }
}

// The sub-folder lines are in the order a user reads them: by the locale's
// collation without regard to case, also under the C locale; names that show
// alike (not valid UTF-8) are ordered by their bytes, whatever the listing order.
TEST(PathBarMenus, SubFoldersAreSortedAsTheUserReadsThem)
{
    const std::vector<std::string> expected = {"aclocal",       "bad\xfe",    "bad\xff", "GConf", "gconf",
                                               "ImageMagick-6", "PackageKit", "X11",     "zoo"};
    for (const QLocale& locale : {QLocale::c(), QLocale(QLocale::English, QLocale::UnitedStates),
                                  QLocale(QLocale::German, QLocale::Germany)}) {
        for (const bool reversed : {false, true}) {
            std::vector<TSubFolderEntry> folders;
            for (const std::string& name : expected)
                folders.push_back({name, false});
            if (reversed)
                std::reverse(folders.begin(), folders.end());
            else
                std::rotate(folders.begin(), folders.begin() + 4, folders.end());
            SortSubFolders(folders, locale);
            std::vector<std::string> names;
            for (const TSubFolderEntry& folder : folders)
                names.push_back(folder.Name);
            EXPECT_EQ(names, expected)
                << locale.name().toStdString() << (reversed ? " reversed" : " rotated");
        }
    }
    // The locale's own letters: "Ärger" beside the "A"s, as a German reader expects.
    std::vector<TSubFolderEntry> german = {
        {"Zebra", false}, {"Ärger", false}, {"Apfel", false}, {"Bach", false}};
    SortSubFolders(german, QLocale(QLocale::German, QLocale::Germany));
    std::vector<std::string> names;
    for (const TSubFolderEntry& folder : german)
        names.push_back(folder.Name);
    EXPECT_EQ(names, (std::vector<std::string>{"Apfel", "Ärger", "Bach", "Zebra"}));
}

TEST(PathBarMenus, BackArrowPopupListsTheHiddenParts)
{
    const std::vector<std::string> parts{"Home", "/", "usr", "share", "doc"};
    TScrollPopupMenu menu;
    AddHiddenPartMenuItems(menu, parts, 3);
    ASSERT_EQ(menu.Count(), 3);
    const std::vector<std::pair<QString, std::string>> expected = {{"Home", ""}, {"/", "/"}, {"usr", "/usr"}};
    for (int i = 0; i < 3; ++i) {
        auto* item = qobject_cast<TPathMenuItem*>(menu.Item(i));
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->text(), expected[size_t(i)].first);
        EXPECT_EQ(item->Path(), expected[size_t(i)].second);
    }
}
