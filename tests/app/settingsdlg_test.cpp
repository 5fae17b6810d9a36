// The settings dialog: it edits a copy, OK copies it back, Cancel keeps the
// settings and undoes an Apply, filling the controls normalises the copy but
// never picks a combo box's first item, and the main window's side (the
// information box after a change that needs a new scan).
#include "app/QxDialogs.h"
#include "app/QxSettings.h"
#include "app/QxSettingsDlg.h"
#include "app/SettingsCommands.h"
#include "controls/KvCheckBox.h"
#include "controls/KvComboBox.h"
#include "controls/KvSpinEdit.h"
#include "controls/MRUDirList.h"
#include "controls/QxBarChartPainter.h"
#include "core/GnuGettext.h"
#include "tests/support/SupportModalDialog.h"
#include "tests/support/SupportPainterRegistry.h"
#include "tests/support/SupportQStringPrinter.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Sizes are held in bytes while the size field shows megabytes of 1024 × 1024 bytes, so 3 * MB
// reads as "3" and the typed "1,5" is stored as 1.5 × 1048576 = 1572864.
const int64_t MB = 1048576;

// What the main window does with applied settings, observable. It only
// records the language it is handed: switching it is the dialog's own work.
struct TFakeWindow
{
    // Stands in for the main window: it keeps what each Apply hands it, so tests can read the
    // painter class, the recent-list limit and the sequence of languages afterwards.
    void ApplySettings(TSettings& S)
    {
        // The new painter is in use before the old one goes.
        std::unique_ptr<TQxBarChartPainter> fresh = S.BarChartPainterClass()->Create();
        // After the swap, fresh owns the previous painter, which is destroyed only when this
        // function returns, once Painter already holds the new one.
        std::swap(Painter, fresh);
        PainterClass = S.BarChartPainterClass();
        // A smaller limit trims the list at once, keeping the last entries added: with ten entries
        // and a limit of 3, only "/d7", "/d8" and "/d9" remain.
        Mru.SetMaxItems(S.MaxMruItems());
        // One entry per Apply, so Apply then Cancel reads as {"de", "en"}.
        Languages << S.LanguageCode();
        ++Applied;
    }

    std::unique_ptr<TQxBarChartPainter> Painter;
    TQxBarChartPainterClass PainterClass = nullptr;
    TMRUDirList Mru;
    QStringList Languages;
    int Applied = 0;
};

// The user picks item Index of a combo box, as a click in its list does.
void Choose(TKvComboBox& Box, int Index)
{
    // setCurrentIndex is a change made by code; the explicit activated signal is what makes the
    // dialog react as it would to a click.
    Box.setCurrentIndex(Index);
    emit Box.activated(Index);
}

// keyClicks sends one keystroke at a time, so the edit's own input handling sees every partial
// text, such as "1," before the "5".
void TypeInto(TKvSpinEdit& Edit, const QString& Text)
{
    Edit.clear();
    QTest::keyClicks(&Edit, Text);
}

class SettingsDlgTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // The config home is pointed at the test's temporary folder, so anything stored there
        // during the test stays out of the user's settings and is dropped with the folder.
        FSavedConfigHome = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(FDir.path()));
        InitGnuGettext(FindLocaleFolder(QCoreApplication::applicationDirPath()));
        UseLanguage("en");
        // The C locale fixes the decimal point for expected texts such as "0.95"; the German test
        // sets its own locale, and TearDown restores the saved one.
        QLocale::setDefault(QLocale::c());
        // Message boxes are recorded instead of shown and answered with false, so no box blocks
        // the test; FErrors must stay empty where a test checks it.
        FPreviousBox = SetMessageBoxHandler([this](TMessageBoxKind, const QString&, const QString& msg) {
            FErrors << msg;
            return false;
        });
        FPreviousInfo = SetInformationBoxHandler([this](QWidget*, const QString& msg) { FInfos << msg; });
        FSettings = std::make_unique<TSettings>();
        // English is the starting language, so a Cancel after a German Apply must hand "en" back.
        FSettings->SetLanguageCode("en");
        FWindow.Mru.SetMaxItems(FSettings->MaxMruItems());
    }
    void TearDown() override
    {
        // Handlers, locale, language and config home are put back so the next test starts from the
        // process's earlier state.
        SetInformationBoxHandler(FPreviousInfo);
        SetMessageBoxHandler(FPreviousBox);
        QLocale::setDefault(FSavedLocale);
        UseLanguage(QString());
        qputenv("XDG_CONFIG_HOME", FSavedConfigHome);
    }

    // Runs the dialog on FSettings; Steps act as the user and end with a button.
    bool Run(const std::function<void(TDlgSettings&)>& Steps)
    {
        TDlgSettings dialog(*FSettings);
        // Each Apply, and the restore on Cancel, goes through here; after Apply then Cancel there
        // are two entries, the last being FSettings itself.
        dialog.OnApplySettings = [this](TSettings* s) {
            FApplied.push_back(s);
            FWindow.ApplySettings(*s);
        };
        OnModalDialog<TDlgSettings>([&](TDlgSettings* Shown) {
            // Steps act only on the dialog built here, not on some other modal window.
            EXPECT_EQ(Shown, &dialog);
            Steps(*Shown);
        });
        // True only when the dialog was accepted: OK gives true and Cancel false, as the tests
        // expect.
        return dialog.Execute(*FSettings);
    }

    QTemporaryDir FDir;
    QByteArray FSavedConfigHome;
    // A default-constructed QLocale is the default at the time the fixture is built; TearDown puts
    // it back.
    QLocale FSavedLocale;
    TMessageBoxHandler FPreviousBox;
    TInformationBoxHandler FPreviousInfo;
    QStringList FErrors;
    QStringList FInfos;
    std::unique_ptr<TSettings> FSettings;
    TFakeWindow FWindow;
    // Addresses only, not owned; tests compare them against FSettings.get().
    std::vector<TSettings*> FApplied;
};

TEST_F(SettingsDlgTest, CancelWithoutApplyKeepsTheSettingsAndAppliesThemOnce)
{
    FSettings->SetBarChartPainterClass(PainterAt(2));
    FSettings->SetGroupFileSize(3 * MB);
    // The flag is set before the dialog opens, yet no information box may follow.
    FSettings->SetScanSettingsChanged(true);
    int applied = 0;
    TSettingsAppliedTarget target;
    target.ApplySettings = [&](TSettings& s) {
        EXPECT_EQ(&s, FSettings.get());
        ++applied;
    };
    target.HasScanTree = [] { return true; };
    OnModalDialog<TDlgSettings>([&](TDlgSettings* dialog) {
        Choose(*dialog->CmbBoxBarChartPaintStyle(), 0);
        TypeInto(*dialog->EditGroupFileSize(), "7");
        dialog->BtnCancel()->click();
    });
    // Cancel without Apply still reports once, with FSettings itself, and the edits made to the
    // skin and size fields are dropped.
    const bool accepted = ExecuteSettingsDialog(*FSettings, nullptr,
                                                [&](TSettings* s) { SettingsApplied(*s, target, nullptr); });
    EXPECT_FALSE(accepted);
    EXPECT_EQ(applied, 1);
    EXPECT_EQ(FSettings->BarChartPainterClass(), PainterAt(2));
    EXPECT_EQ(FSettings->GroupFileSize(), 3 * MB);
    EXPECT_TRUE(FInfos.isEmpty()) << "the flag was cleared before the dialog opened";
}

TEST_F(SettingsDlgTest, ApplyThenCancelRestoresPainterAndLanguage)
{
    FSettings->SetBarChartPainterClass(PainterAt(1));
    Run([&](TDlgSettings& d) {
        // Item 4 and German are chosen; Apply must pass both to the window and switch the dialog's
        // own texts while it stays open.
        Choose(*d.CmbBoxBarChartPaintStyle(), 4);
        const int german = d.ComboBoxLanguage()->findText("German [de]");
        ASSERT_GE(german, 0);
        Choose(*d.ComboBoxLanguage(), german);
        d.BtnApply()->click();
        EXPECT_EQ(FWindow.PainterClass, PainterAt(4));
        EXPECT_EQ(FWindow.Languages, QStringList{"de"});
        EXPECT_EQ(GetCurrentLanguage(), QString("de"));
        // The dialog itself speaks German after Apply.
        EXPECT_EQ(d.windowTitle(), QString("Einstellungen"));
        // The "&" marks the mnemonic letter of the translated button.
        EXPECT_EQ(d.BtnApply()->text(), QString("Ü&bernehmen"));
        EXPECT_TRUE(d.isVisible()) << "Apply keeps the dialog open";
        EXPECT_EQ(d.CmbBoxBarChartPaintStyle()->currentIndex(), 4);
        d.BtnCancel()->click();
    });
    ASSERT_EQ(FApplied.size(), 2u);
    EXPECT_EQ(FApplied.back(), FSettings.get());
    EXPECT_EQ(FWindow.PainterClass, PainterAt(1));
    EXPECT_EQ(FWindow.Languages, (QStringList{"de", "en"})) << "Cancel hands the old language back";
    EXPECT_EQ(FSettings->LanguageCode(), QString("en"));
}

TEST_F(SettingsDlgTest, ASmallerMaximumTrimsTheRecentListAtOnce)
{
    FSettings->SetMaxMruItems(20);
    FWindow.Mru.SetMaxItems(20);
    for (int i = 0; i < 10; ++i)
        FWindow.Mru.AddDirectory("/d" + std::to_string(i));
    Run([&](TDlgSettings& d) {
        TypeInto(*d.EditMaxMruItems(), "3");
        d.BtnApply()->click();
        // The trim happens on Apply, so Cancel can restore the limit of 20 but not the three
        // entries lost.
        EXPECT_EQ(FWindow.Mru.Entries(), (std::vector<std::string>{"/d7", "/d8", "/d9"}));
        d.BtnCancel()->click();
    });
    EXPECT_EQ(FWindow.Mru.MaxItems(), 20) << "Cancel restores the maximum";
    EXPECT_EQ(FWindow.Mru.Count(), 3) << "but not the entries";
}

TEST_F(SettingsDlgTest, StoredValuesOutsideTheFieldsRangesAreShownAndKeptClamped)
{
    const struct
    {
        int64_t GroupSize;
        uint16_t MaxMru;
        const char* SizeText;
        int64_t SizeAfterOk;
        const char* MruText;
        uint16_t MruAfterOk;
    } cases[] = {
        {150 * MB, 120, "100", 100 * MB, "99", 99},
        {MB, 20, "1", MB, "20", 20},
        {1000000, 0, "0.95", int64_t(std::nearbyint(0.95 * MB)), "0", 0},
    };
    for (const auto& c : cases) {
        FSettings->SetGroupFileSize(c.GroupSize);
        FSettings->SetMaxMruItems(c.MaxMru);
        const bool accepted = Run([&](TDlgSettings& d) {
            EXPECT_EQ(d.EditGroupFileSize()->Text(), QString(c.SizeText));
            EXPECT_EQ(d.EditMaxMruItems()->Text(), QString(c.MruText));
            // Filling the controls already writes the clamped value into the dialog's copy, before
            // any button is pressed.
            EXPECT_EQ(d.TempSettings()->GroupFileSize(), c.SizeAfterOk) << "the copy follows at once";
            d.BtnOK()->click();
        });
        EXPECT_TRUE(accepted);
        EXPECT_EQ(FSettings->GroupFileSize(), c.SizeAfterOk) << c.SizeText;
        EXPECT_EQ(FSettings->MaxMruItems(), c.MruAfterOk) << c.MruText;
    }
}

TEST_F(SettingsDlgTest, GroupingOffDisablesTheSizeField)
{
    for (const bool grouping : {false, true}) {
        FSettings->SetGroupSmallFiles(grouping);
        Run([&](TDlgSettings& d) {
            EXPECT_EQ(d.CheckBoxGroupFiles()->checkState(), grouping ? Qt::Checked : Qt::Unchecked);
            EXPECT_EQ(d.EditGroupFileSize()->isEnabled(), grouping);
            EXPECT_EQ(d.LabelMegaByte()->isEnabled(), grouping);
            // Clicking the box flips both the enabled state and, after OK, the stored setting.
            d.CheckBoxGroupFiles()->click();
            EXPECT_EQ(d.EditGroupFileSize()->isEnabled(), !grouping);
            d.BtnOK()->click();
        });
        EXPECT_EQ(FSettings->GroupSmallFiles(), !grouping);
    }
}

TEST_F(SettingsDlgTest, TheSkinComboKeepsANonFirstPainterAfterOk)
{
    // Indexes 3 and 7 are not first, so filling the combo must select the stored painter rather
    // than the first item; rounding and language are checked the same way.
    for (const int index : {3, 7}) {
        FSettings->SetBarChartPainterClass(PainterAt(index));
        FSettings->SetFileSizeRounding(rsTruncate);
        FSettings->SetLanguageCode("de");
        EXPECT_TRUE(Run([&](TDlgSettings& d) {
            EXPECT_EQ(d.CmbBoxBarChartPaintStyle()->currentIndex(), index);
            EXPECT_EQ(d.CmbBoxRoundingStyle()->currentText(), RoundingStyleToText(rsTruncate));
            EXPECT_EQ(d.ComboBoxLanguage()->currentText(), QString("German [de]"));
            d.BtnOK()->click();
        }));
        EXPECT_EQ(FSettings->BarChartPainterClass(), PainterAt(index));
        EXPECT_EQ(FSettings->FileSizeRounding(), rsTruncate);
        EXPECT_EQ(FSettings->LanguageCode(), QString("de"));
    }
    // The unregistered default painter shows the skin it draws and stays.
    FSettings->SetBarChartPainterClass(DefaultBarChartPainterClass());
    Run([&](TDlgSettings& d) {
        EXPECT_EQ(d.CmbBoxBarChartPaintStyle()->currentText(), DefaultBarChartPainterClass()->PainterName());
        d.BtnOK()->click();
    });
    EXPECT_EQ(FSettings->BarChartPainterClass(), DefaultBarChartPainterClass());
}

TEST_F(SettingsDlgTest, OneAndAHalfTypedInGerman)
{
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    FSettings->SetGroupSmallFiles(true);
    Run([&](TDlgSettings& d) {
        TKvSpinEdit& edit = *d.EditGroupFileSize();
        // With the German locale the comma is the decimal separator, and the unfinished "1," must
        // be accepted while typing.
        TypeInto(edit, "1,");
        EXPECT_EQ(edit.Text(), QString("1,"));
        QTest::keyClicks(&edit, "5");
        EXPECT_EQ(edit.Text(), QString("1,5"));
        d.BtnOK()->click();
    });
    EXPECT_EQ(FSettings->GroupFileSize(), 1572864);
}

TEST_F(SettingsDlgTest, AnInformationBoxWhenAChangeNeedsANewScan)
{
    const struct
    {
        bool Changed;
        bool HasTree;
        int Boxes;
    } cases[] = {{true, true, 1}, {true, false, 0}, {false, true, 0}};
    for (const auto& c : cases) {
        FInfos.clear();
        QStringList order;
        TSettingsAppliedTarget target;
        // The applied settings come first, then the language with its code, whatever the case.
        target.ApplySettings = [&](TSettings&) { order << "settings"; };
        target.ApplyLanguage = [&](const QString& code) { order << "language " + code; };
        target.HasScanTree = [&] { return c.HasTree; };
        FSettings->SetScanSettingsChanged(c.Changed);
        SettingsApplied(*FSettings, target, nullptr);
        EXPECT_EQ(order, (QStringList{"settings", "language en"}));
        EXPECT_EQ(FInfos.size(), c.Boxes);
    }
    EXPECT_EQ(FInfos.value(0), QString());
    FInfos.clear();
    // Only HasScanTree is set; with the scan flag on and a tree present, exactly one box with the
    // English text must appear.
    TSettingsAppliedTarget target;
    target.HasScanTree = [] { return true; };
    FSettings->SetScanSettingsChanged(true);
    SettingsApplied(*FSettings, target, nullptr);
    EXPECT_EQ(FInfos,
              QStringList{"Some of your changed settings will not be employed until the next analysis."});
}

TEST_F(SettingsDlgTest, TheDialogComesBackWhereTheUserLeftIt)
{
    QPoint left;
    Run([&](TDlgSettings& d) {
        // Moved 40 px left and 30 px up; the next dialog must open at that same place.
        d.move(d.pos() + QPoint(-40, -30));
        left = d.pos();
        d.BtnCancel()->click();
    });
    Run([&](TDlgSettings& d) {
        EXPECT_EQ(d.pos(), left);
        d.BtnCancel()->click();
    });
    EXPECT_TRUE(FErrors.isEmpty());
}

TEST_F(SettingsDlgTest, TheSkinBoxFaceIsPaintedByItsPainter)
{
    FSettings->SetBarChartPainterClass(PainterAt(0));
    Run([&](TDlgSettings& d) {
        QApplication::processEvents();
        const QImage shot = d.grab().toImage();
        if (const QByteArray dir = qgetenv("QUORVEX_REVIEW_DIR"); !dir.isEmpty())
            shot.save(QFile::decodeName(dir) + "/settings-dialog.png");
        TKvComboBox& box = *d.CmbBoxBarChartPaintStyle();
        // A rectangle over the left half of the combo, 4 px in from its edge, where the painter
        // draws its bar; more than three distinct colours means a bar was drawn.
        const QRect face(box.mapTo(&d, QPoint(4, 4)), QSize(box.width() / 2, box.height() - 8));
        QSet<QRgb> colours;
        for (int y = face.top(); y <= face.bottom(); ++y)
            for (int x = face.left(); x <= face.right(); ++x)
                colours.insert(shot.pixel(x, y));
        EXPECT_GT(colours.size(), 3) << "a bar, not an empty face";

        // A face without an item shows no bar.
        box.SetItemIndex(-1);
        const QImage empty = box.grab().toImage();
        QSet<QRgb> emptyColours;
        for (int y = 6; y < box.height() - 6; ++y)
            for (int x = 6; x < box.width() / 2; ++x)
                emptyColours.insert(empty.pixel(x, y));
        EXPECT_LT(emptyColours.size(), colours.size());
        d.BtnCancel()->click();
    });
}

} // namespace
