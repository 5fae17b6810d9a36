/*
 * Tests TPathBarController through the PathBarController fixture, which supplies a bar, its
 * controller and a host that records every folder shown, every home view opened and every icon
 * asked for. The cases cover how the bar's parts map to folders or to the home view, how an edited
 * path is made absolute and normal, and the three popups: sub folders, hidden leading parts and
 * home items. Further cases destroy the window or the bar before the controller, use a host built
 * from functions that may be unset, and relabel the bar after a language switch.
 */
#include "tests/app/PathBarTestSupport.h"

#include "controls/PathBarFolders.h"
#include "core/GnuGettext.h"

#include <QDir>
#include <QLineEdit>
#include <algorithm>

TEST_F(PathBarController, SetsTheBarUpAndShowsFoldersAfterTheHomeLabel)
{
    EXPECT_FALSE(Bar->AutoPopup);
    EXPECT_TRUE(Bar->HasSubItems);
    EXPECT_FALSE(Bar->Button());
    EXPECT_FALSE(Bar->DropDown());
    using TParts = std::vector<std::string>;
    // With no path shown, only the home label is on the bar.
    EXPECT_EQ(Bar->PathParts(), TParts{"Home"});

    Controller->SetShownPath("/usr/share/doc");
    // The root becomes a part of its own, and then each path component follows as one part.
    EXPECT_EQ(Bar->PathParts(), (TParts{"Home", "/", "usr", "share", "doc"}));
    EXPECT_EQ(Controller->ShownPath(), "/usr/share/doc");
    Controller->SetShownPath("/");
    EXPECT_EQ(Bar->PathParts(), (TParts{"Home", "/"}));
    // An empty path drops every part but the home label.
    Controller->SetShownPath("");
    EXPECT_EQ(Bar->PathParts(), TParts{"Home"});
}

TEST_F(PathBarController, ClickOnAPartShowsItsFolderAndHomeShowsTheHomeView)
{
    // The path holds a byte that is not valid UTF-8 and a component with a trailing blank; the
    // folder of each part must keep both unchanged.
    Controller->SetShownPath("/usr/bad\xff name /doc");
    const struct
    {
        int Part;
        const char* Folder; // null: the home view
    } cases[] = {
        {0, nullptr}, {1, "/"}, {2, "/usr"}, {3, "/usr/bad\xff name "}, {4, "/usr/bad\xff name /doc"},
    };
    for (const auto& c : cases) {
        // The recorders are reset for each case, so each check sees only the calls of its own
        // click.
        Host.Shown.clear();
        Host.HomeViews = 0;
        // False selects the part's text rather than its arrow, which the sub folder cases ask for
        // with true.
        const std::optional<TPathSegment> text = Segment(c.Part, false);
        ASSERT_TRUE(text) << c.Part;
        Click(*text);
        if (c.Folder) {
            // The second member is the rescan flag, which a click on a part leaves false.
            EXPECT_EQ(Host.Shown, (std::vector<TShowCall>{{c.Folder, false}})) << c.Part;
            EXPECT_EQ(Host.HomeViews, 0);
        } else {
            EXPECT_TRUE(Host.Shown.empty());
            EXPECT_EQ(Host.HomeViews, 1);
        }
    }
}

// Relative text is placed under the host's current folder, which the cases show to be /base/dir;
// for example "../other/./x" becomes /base/other/x, and "/../.." stops at the root.
TEST_F(PathBarController, EditedPathIsShownAbsoluteAndNormal)
{
    const struct
    {
        const char* Typed;
        const char* Shown; // null: nothing is shown
    } cases[] = {
        {"sub", "/base/dir/sub"},
        {"../other/./x", "/base/other/x"},
        {"//usr//share///doc/", "/usr/share/doc"},
        {"/usr/share/../lib", "/usr/lib"},
        {"/../..", "/"},
        {"name with blank ", "/base/dir/name with blank "},
        {"", nullptr},
    };
    // The shown path differs from both the editor's text and the base for relative text, so the
    // checks show that neither is taken from it.
    Controller->SetShownPath("/usr");
    for (const auto& c : cases) {
        Host.Shown.clear();
        Bar->DoEdit();
        QLineEdit* edit = Bar->Editor();
        ASSERT_NE(edit, nullptr);
        // The editor starts from the last scanned folder, not the shown one.
        EXPECT_EQ(edit->text(), QString("/srv/last scan"));
        edit->setText(QString::fromUtf8(c.Typed));
        // Return ends the edit and hands the typed text to the controller.
        SendKey(edit, Qt::Key_Return);
        EXPECT_FALSE(Bar->InEdit());
        if (c.Shown)
            EXPECT_EQ(Host.Shown, (std::vector<TShowCall>{{c.Shown, false}})) << c.Typed;
        else
            EXPECT_TRUE(Host.Shown.empty()) << c.Typed;
        // Deferred deletions run before the next case opens the editor again.
        DeferredDeletes();
    }
    // Without a current folder a relative text cannot be placed.
    Host.Current.clear();
    Host.Shown.clear();
    std::string typed = "relative";
    // The handler is called directly, without the editor, and takes the text by non-const
    // reference.
    Controller->gwPathViewer1EditedPath(typed);
    EXPECT_TRUE(Host.Shown.empty());
}

TEST_F(PathBarController, FolderPopupListsSubFoldersAndOpensTheChosenOne)
{
    TFolderFixture fixture;
    // A label of another length than "Home": the base folder must come from
    // the part's index, not from cutting the label off a text.
    std::vector<std::string> parts = PathBarPartsOfFolder(fixture.Root, "Startseite");
    Bar->SetPathParts(parts, fixture.Root);
    const int last = int(parts.size()) - 1;
    TScrollPopupMenu* menu = OpenPopup(last);
    ASSERT_NE(menu, nullptr);
    ASSERT_NE(menu->Form(), nullptr);
    EXPECT_TRUE(menu->Form()->isVisible());
    EXPECT_EQ(menu->PopupCount(), 18);
    // The order of the listing is not checked here, so the paths are sorted before they are
    // compared.
    std::vector<std::string> paths = PathsOf(*menu);
    std::sort(paths.begin(), paths.end());
    const std::string r = fixture.Root;
    EXPECT_EQ(paths, (std::vector<std::string>{r + "/.hidden", r + "/alpha", r + "/beta.d",
                                               r + "/link-to-alpha", r + "/with & amp"}));
    std::vector<QString> captions = CaptionsOf(*menu);
    // A single "&" in a Qt caption marks a mnemonic, so the caption doubles it while the path
    // keeps one.
    EXPECT_NE(std::find(captions.begin(), captions.end(), QString("with && amp")), captions.end());

    // The unsorted listing is used here, so the row found matches the menu's own rows.
    const std::vector<std::string> listed = PathsOf(*menu);
    const int row = int(std::find(listed.begin(), listed.end(), r + "/beta.d") - listed.begin());
    ASSERT_LT(row, menu->Count());
    // The QPointer becomes null once the menu is destroyed, which is how its freeing is checked.
    QPointer<TScrollPopupMenu> guard(menu);
    Choose(*menu, row);
    EXPECT_EQ(Host.Shown, (std::vector<TShowCall>{{r + "/beta.d", false}}));
    // The menu is freed once its window has gone.
    DeferredDeletes();
    DeferredDeletes();
    EXPECT_TRUE(guard.isNull());

    // The popup of a middle part lists that part's folder.
    menu = OpenPopup(last - 1);
    ASSERT_NE(menu, nullptr);
    paths = PathsOf(*menu);
    // The part before the last names the fixture folder's parent, whose sub folders include the
    // fixture folder itself.
    EXPECT_NE(std::find(paths.begin(), paths.end(), r), paths.end());
}

TEST_F(PathBarController, FolderWithoutSubFoldersShowsNoPopup)
{
    TFolderFixture fixture;
    const std::string empty = fixture.Root + "/alpha";
    const std::string gone = fixture.Root + "/vanished";
    // One folder has no sub folders and the other does not exist; neither may open a popup.
    for (const std::string& folder : {empty, gone}) {
        Controller->SetShownPath(folder);
        const int last = int(Bar->PathParts().size()) - 1;
        const std::optional<TPathSegment> arrow = Segment(last, true);
        ASSERT_TRUE(arrow);
        Click(*arrow);
        // The checks below hold only once the listing started by the arrow click has finished.
        WaitForListings();
        EXPECT_EQ(Controller->PopupMenu(), nullptr) << folder;
        EXPECT_TRUE(Controller->findChildren<TScrollPopupMenu*>().isEmpty()) << folder;
        // Nothing is left waiting: the bar is idle again.
        EXPECT_EQ(Bar->HeldPopup(), 0u) << folder;
        EXPECT_FALSE(Bar->PopupPending()) << folder;
    }
}

TEST_F(PathBarController, BackArrowPopupListsTheHiddenLeadingParts)
{
    Controller->SetShownPath("/usr/share/doc/a-rather-long-folder-name/and-another-long-one/last");
    // A narrow bar cannot show all parts, so the render moves the leading ones behind the back
    // arrow.
    Bar->resize(300, 25);
    Bar->RenderBar();
    const int offset = Bar->PathOffset();
    ASSERT_GE(offset, 3) << "the row must hide Home, / and usr at least";
    TScrollPopupMenu* menu = OpenPopup(-1, true);
    ASSERT_NE(menu, nullptr);
    // Entry i is the folder of part i, with an empty path for the home label; the popup lists the
    // first offset entries, one for each hidden part.
    const std::vector<std::string> all = {"",
                                          "/",
                                          "/usr",
                                          "/usr/share",
                                          "/usr/share/doc",
                                          "/usr/share/doc/a-rather-long-folder-name",
                                          "/usr/share/doc/a-rather-long-folder-name/and-another-long-one"};
    EXPECT_EQ(PathsOf(*menu), std::vector<std::string>(all.begin(), all.begin() + offset));
    EXPECT_EQ(CaptionsOf(*menu)[0], QString("Home"));

    // Row 2 is the hidden "usr" part.
    Choose(*menu, 2);
    EXPECT_EQ(Host.Shown, (std::vector<TShowCall>{{"/usr", false}}));
    DeferredDeletes();
    DeferredDeletes();

    // The hidden "Home" part opens the home view.
    menu = OpenPopup(-1, true);
    ASSERT_NE(menu, nullptr);
    Choose(*menu, 0);
    EXPECT_EQ(Host.HomeViews, 1);
    // The home view adds no show call, so only the earlier choice of /usr is recorded.
    EXPECT_EQ(Host.Shown.size(), 1u);
}

TEST_F(PathBarController, HomePopupListsTheHomeViewItemsWithTheirIcons)
{
    // The items hold "&", a line break and a right-to-left override control character, each of
    // which must be shown differently in its caption.
    Host.HomeItems = {"/", "/media/usb stick", "/home/u/R&D", "/home/u/new\nline", "/home/u/\u202Egnp.exe"};
    Controller->SetShownPath("/usr");
    TScrollPopupMenu* menu = OpenPopup(0);
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(PathsOf(*menu), Host.HomeItems);
    // The line break is shown as U+240A and the override as U+FFFD, and "&" is doubled; the paths
    // themselves stay unchanged.
    EXPECT_EQ(CaptionsOf(*menu), (std::vector<QString>{"/", "/media/usb stick", "/home/u/R&&D",
                                                       QString("/home/u/new") + QChar(0x240A) + "line",
                                                       QString("/home/u/") + QChar(0xFFFD) + "gnp.exe"}));
    // An icon is asked for each item, in the order of the list.
    EXPECT_EQ(Host.IconAsked, Host.HomeItems);
    // The centre pixel tells the host's first icon, which is red, from its second, which is blue.
    EXPECT_EQ(menu->Item(0)->icon().pixmap(16, 16).toImage().pixelColor(8, 8), QColor(Qt::red));
    EXPECT_EQ(menu->Item(1)->icon().pixmap(16, 16).toImage().pixelColor(8, 8), QColor(Qt::blue));
    Choose(*menu, 1);
    EXPECT_EQ(Host.Shown, (std::vector<TShowCall>{{"/media/usb stick", false}}));

    // No home items: nothing to show.
    DeferredDeletes();
    DeferredDeletes();
    Host.HomeItems.clear();
    // With no home items, no popup is opened.
    EXPECT_EQ(OpenPopup(0), nullptr);
}

TEST_F(PathBarController, WindowClosingWithAPopupOpenIsSafe)
{
    TFolderFixture fixture;
    Controller->SetShownPath(fixture.Root);
    TScrollPopupMenu* menu = OpenPopup(int(Bar->PathParts().size()) - 1);
    ASSERT_NE(menu, nullptr);
    QPointer<TPopupForm> form = menu->Form();
    ASSERT_FALSE(form.isNull());
    QPointer<TScrollPopupMenu> menuGuard(menu);
    QPointer<TPathBarController> controllerGuard(Controller);
    TPopupListBox* list = form->ListBox();
    // A row is made current so that a later Return would have something to choose.
    list->setCurrentRow(0);

    Window.reset(); // the window goes first, its popup still open
    // The menu and the controller go with the window, while the popup's form lives on until
    // deferred deletions run.
    EXPECT_TRUE(menuGuard.isNull());
    EXPECT_TRUE(controllerGuard.isNull());
    ASSERT_FALSE(form.isNull()); // freed back in the event loop
    EXPECT_FALSE(form->isVisible());
    // A late key on the orphaned list chooses nothing and reaches no freed object.
    SendKey(list, Qt::Key_Return);
    EXPECT_TRUE(Host.Shown.empty());
    DeferredDeletes();
    EXPECT_TRUE(form.isNull());
}

TEST_F(PathBarController, BarGoingBeforeTheControllerLeavesItHarmless)
{
    Controller->SetShownPath("/usr");
    delete Bar;
    Bar = nullptr;
    EXPECT_EQ(Controller->Bar(), nullptr);
    // Without a bar, the controller still keeps the path it is given, but no call reaches the
    // host.
    Controller->SetShownPath("/etc");
    Controller->gwPathViewer1PathClick(2);
    Controller->gwPathViewer1CustomPopup("*", 1, 2, 0, 0);
    EXPECT_TRUE(Host.Shown.empty());
    EXPECT_EQ(Controller->PopupMenu(), nullptr);
    EXPECT_EQ(Controller->ShownPath(), "/etc");
}

TEST(PathBarControllerFunctions, AFunctionHostReachesTheWindowsFunctionsAndUnsetOnesAreHarmless)
{
    TGuiThreadQueue queue;
    QWidget window;
    auto* bar = new TgwPathViewer(&window);
    bar->resize(600, 25);
    std::vector<TShowCall> shown;
    int homeViews = 0;
    std::vector<std::string> iconsAsked;
    TPathBarHostFunctions host;
    // Unset functions: a click, an edit and the home popup do nothing.
    auto* controller = new TPathBarController(bar, host, queue, &window);
    controller->SetShownPath("/usr");
    controller->gwPathViewer1PathClick(2);
    controller->gwPathViewer1PathClick(0);
    std::string text = "/etc";
    controller->gwPathViewer1PathEdit(nullptr, text);
    // With no last scanned folder function, the edit text is cleared.
    EXPECT_EQ(text, "");
    controller->gwPathViewer1CustomPopup("Home/", 0, 0, 0, 0);
    EXPECT_EQ(controller->PopupMenu(), nullptr);

    // Once the functions are set, the same calls reach them.
    host.OnShowPath = [&](const std::string& APath, bool ARescan) { shown.push_back({APath, ARescan}); };
    host.OnShowHomeView = [&] { ++homeViews; };
    host.OnLastScanDir = [] { return std::string("/var/last"); };
    host.OnHomeItemPaths = [] { return std::vector<std::string>{"/", "/home"}; };
    host.OnHomeMenuIcon = [&](const std::string& APath) {
        iconsAsked.push_back(APath);
        return QIcon();
    };
    controller->gwPathViewer1PathClick(2);
    controller->gwPathViewer1PathClick(0);
    controller->gwPathViewer1PathEdit(nullptr, text);
    EXPECT_EQ(text, "/var/last");
    controller->gwPathViewer1CustomPopup("Home/", 0, 0, 0, 0);
    ASSERT_NE(controller->PopupMenu(), nullptr);
    EXPECT_EQ(controller->PopupMenu()->Count(), 2);
    EXPECT_EQ(iconsAsked, (std::vector<std::string>{"/", "/home"}));
    // Part 2 of "/usr" is "usr", and part 0 opens the home view, which is counted separately.
    EXPECT_EQ(shown, (std::vector<TShowCall>{{"/usr", false}}));
    EXPECT_EQ(homeViews, 1);
    delete controller; // and its open popup
    DeferredDeletes();
}

namespace {

class PathBarControllerLanguage : public PathBarController
{
protected:
    // The gettext catalogs are loaded from the locale folder found beside the test binary before
    // the base fixture builds the bar.
    void SetUp() override
    {
        InitGnuGettext(FindLocaleFolder(QCoreApplication::applicationDirPath()));
        PathBarController::SetUp();
    }
    void TearDown() override
    {
        UseLanguage(QString());
        PathBarController::TearDown();
    }
};

} // namespace

TEST_F(PathBarControllerLanguage, SwitchRelabelsHomeAndPartsStillMapToTheirFolders)
{
    Controller->SetShownPath("/usr/share");
    UseLanguage("de");
    // The language switch relabels the bar only through Retranslate.
    Controller->Retranslate();
    const std::vector<std::string> german{"Startseite", "/", "usr", "share"};
    EXPECT_EQ(Bar->PathParts(), german);
    EXPECT_EQ(Controller->ShownPath(), "/usr/share");
    // The relabelled home part has a different length, yet part 2 must still map to /usr.
    const std::optional<TPathSegment> usr = Segment(2, false);
    ASSERT_TRUE(usr);
    Click(*usr);
    EXPECT_EQ(Host.Shown, (std::vector<TShowCall>{{"/usr", false}}));
    UseLanguage("en");
    Controller->Retranslate();
    EXPECT_EQ(Bar->PathParts().front(), "Home");
}
