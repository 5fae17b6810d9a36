// A delete refused before any question keeps every item chosen, and the box
// that says so names the items kept beside the refused one.
//
// The home folder is a folder of the fixture, set as HOME (and the data and
// config homes beside it) before the application starts and restored after
// the run. The fake dialogs decline every question, so not even a wrong
// refusal could delete anything.
#include "shell/DeleteDialogs.h"
#include "shell/ShellDeleteFiles.h"

#include "tests/support/SupportDeleteFixture.h"
#include "tests/support/SupportQStringPrinter.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QScreen>
#include <QTimer>
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace {

// HOME, XDG_DATA_HOME and XDG_CONFIG_HOME of the fixture, for the whole run
// (inside the test program's fixture home, as every home of a test).
class TRefusedHome
{
public:
    TRefusedHome() : FTree("quorvex-refused", FixtureHome())
    {
        if (FTree.Root().empty())
            return;
        FHome = FTree.Dir("home");
        FTree.File("home/canary", "alive");
        FTree.Dir("home/data");
        FTree.Dir("home/config");
        for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME"}) {
            const char* value = std::getenv(name);
            FSaved.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
        }
        ::setenv("HOME", FHome.c_str(), 1);
        ::setenv("XDG_DATA_HOME", (FHome + "/data").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (FHome + "/config").c_str(), 1);
    }
    ~TRefusedHome()
    {
        for (const auto& [name, value] : FSaved) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
    }

    const TDeleteFixtureTree& Tree() const { return FTree; }
    const std::string& Home() const { return FHome; }

private:
    TDeleteFixtureTree FTree;
    std::string FHome;
    std::vector<std::pair<std::string, std::optional<std::string>>> FSaved;
};

TRefusedHome& RefusedHome()
{
    static TRefusedHome home;
    return home;
}

// Made before main starts the application.
const bool HomeReady = !RefusedHome().Home().empty();

// Records what a delete tells and declines every question.
class TDecliningDialogs : public TDeleteDialogs
{
public:
    bool ConfirmDelete(const std::vector<TDeleteItem>&, bool) override
    {
        ++Questions;
        return false;
    }
    bool AskDeletePermanently(const std::string&) override
    {
        ++Questions;
        return false;
    }
    TDeleteErrorAnswer AskOnError(const std::string&, int) override
    {
        ++Questions;
        return TDeleteErrorAnswer::Cancel;
    }
    void BeginProgress(bool, std::function<void()>) override {}
    void ShowProgress(const std::string&) override {}
    void EndProgress() override {}
    void ShowNotDeleted(const std::vector<TNotDeleted>& AItems) override { NotDeleted.push_back(AItems); }
    void ShowRefused(const std::vector<TNotDeleted>& ARefused, const std::vector<std::string>& AKept) override
    {
        Refused.push_back(ARefused);
        Kept.push_back(AKept);
    }

    int Questions = 0;
    std::vector<std::vector<TNotDeleted>> NotDeleted;
    std::vector<std::vector<TNotDeleted>> Refused;
    std::vector<std::vector<std::string>> Kept;
};

// The text of the next message box; it is closed with its OK button.
void ReadNextBox(QString& AText, QSize& ASize)
{
    QTimer::singleShot(0, [&AText, &ASize] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        AText = box->text();
        box->adjustSize();
        ASize = box->size();
        box->buttons().front()->click();
    });
}

} // namespace

// The home folder and a file o1 (and a folder) chosen together: nothing is
// asked and nothing goes; the report names the refused home folder with its
// reason and the other items as kept, in the order chosen.
TEST(DeleteRefused, TheItemsKeptBesideARefusedOneAreNamed)
{
    ASSERT_TRUE(HomeReady);
    const TDeleteFixtureTree& tree = RefusedHome().Tree();
    const std::string o1 = tree.File("o1", "kept");
    const std::string folder = tree.Dir("folder");
    tree.File("folder/inside", "kept");
    for (const bool toTrash : {true, false}) {
        TDecliningDialogs dialogs;
        bool aborted = false;
        const int code = ShellDeleteFiles(DeleteItemsOfPaths({o1, RefusedHome().Home(), folder}), toTrash,
                                          dialogs, aborted);
        EXPECT_NE(code, 0);
        EXPECT_TRUE(aborted);
        EXPECT_EQ(dialogs.Questions, 0);
        EXPECT_TRUE(dialogs.NotDeleted.empty());
        ASSERT_EQ(dialogs.Refused.size(), 1u);
        ASSERT_EQ(dialogs.Refused[0].size(), 1u);
        EXPECT_EQ(dialogs.Refused[0][0].Path, RefusedHome().Home());
        EXPECT_EQ(dialogs.Refused[0][0].Refusal, TDeleteRefusal::HomeFolder);
        ASSERT_EQ(dialogs.Kept.size(), 1u);
        EXPECT_EQ(dialogs.Kept[0], (std::vector<std::string>{o1, folder}));
    }
    EXPECT_TRUE(PathExists(o1));
    EXPECT_TRUE(PathExists(tree.Path("folder/inside")));
    EXPECT_TRUE(PathExists(tree.Path("home/canary")));

    // The box itself says so.
    TDeleteDialogsWidgets widgets(nullptr);
    QString text;
    QSize size;
    ReadNextBox(text, size);
    bool aborted = false;
    ShellDeleteFiles(DeleteItemsOfPaths({RefusedHome().Home(), o1}), true, widgets, aborted);
    const QStringList lines = text.split(u'\n');
    ASSERT_EQ(lines.size(), 4) << text.toStdString();
    EXPECT_TRUE(lines[1].contains(QString::fromStdString(RefusedHome().Home()))) << text.toStdString();
    EXPECT_TRUE(lines[1].contains(QStringLiteral("the home folder is never deleted"))) << text.toStdString();
    EXPECT_EQ(lines[2], QStringLiteral("The other selected items were not deleted either:"));
    EXPECT_TRUE(lines[3].contains(QString::fromStdString(o1))) << text.toStdString();
    EXPECT_TRUE(PathExists(o1));
}

// A long list of kept items is cut as the other reports are: ten names, then
// how many more; the box stays on the screen. Nothing kept: no such line.
TEST(DeleteRefused, AnyNumberOfKeptItemsFitsTheBox)
{
    TNotDeleted home;
    home.Path = "/home/u";
    home.Reason = TNotDeletedReason::Refused;
    home.Refusal = TDeleteRefusal::HomeFolder;
    std::vector<std::string> kept;
    for (int i = 0; i < 25; ++i)
        kept.push_back("/data/kept" + std::to_string(i));
    const QStringList lines = TDeleteDialogsWidgets::RefusedText({home}, kept).split(u'\n');
    ASSERT_EQ(lines.size(), 2 + 1 + 10 + 1);
    EXPECT_TRUE(lines[3].contains(QStringLiteral("/data/kept0")));
    EXPECT_TRUE(lines[12].contains(QStringLiteral("/data/kept9")));
    EXPECT_EQ(lines[13], QStringLiteral("and 15 more"));
    EXPECT_EQ(TDeleteDialogsWidgets::RefusedText({home}, {}), TDeleteDialogsWidgets::NotDeletedText({home}));

    std::string deep = "/data";
    for (int i = 0; i < 5000; ++i)
        deep += "/level";
    TDeleteDialogsWidgets widgets(nullptr);
    QString text;
    QSize size;
    ReadNextBox(text, size);
    widgets.ShowRefused({home}, std::vector<std::string>(40, deep));
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_LE(size.width(), screen.width());
    EXPECT_LE(size.height(), screen.height());
    EXPECT_TRUE(text.contains(QStringLiteral("and 30 more"))) << text.toStdString();
}
