// The styled dialog controls: numbers typed and written in the user's locale,
// the spin edit's range and stepping, combo boxes that report only the
// user's choices and widen their lists, check boxes that report changes made
// by code, and the recolouring of disabled icons.
#include "controls/KvCheckBox.h"
#include "controls/KvComboBox.h"
#include "controls/KvEdit.h"
#include "controls/KvSpinEdit.h"
#include "controls/QxGrayImageList.h"
#include "tests/support/SupportQStringPrinter.h"

#include <QAbstractItemView>
#include <QLineEdit>
#include <QLocale>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

namespace {

class KvControlsTest : public testing::Test
{
protected:
    // QLocale() copies the current default, so FSaved holds the locale from before the German
    // default with its comma separator is set here; TearDown restores it.
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany)); }
    void TearDown() override { QLocale::setDefault(FSaved); }

    QLocale FSaved;
};

TEST_F(KvControlsTest, ADecimalSeparatorTypedAtTheEndStaysWhileTyping)
{
    TKvSpinEdit edit;
    edit.SetValueType(vtFloat);
    edit.SetUnsignedValue(true);
    edit.clear();
    QTest::keyClicks(&edit, "1,");
    EXPECT_EQ(edit.Text(), QString("1,"));
    EXPECT_EQ(edit.FloatValue(), 1.0);
    QTest::keyClicks(&edit, "5");
    EXPECT_EQ(edit.Text(), QString("1,5"));
    EXPECT_EQ(edit.FloatValue(), 1.5);

    // A full stop is the locale's separator too; a second one is refused.
    edit.clear();
    // A full stop is also accepted and shown as the locale's comma; the second separator is
    // refused, which leaves 2, 2, 5.
    QTest::keyClicks(&edit, "2.2.5");
    EXPECT_EQ(edit.Text(), QString("2,25"));
    // Letters and a minus sign in an unsigned field are refused.
    QTest::keyClicks(&edit, "a-");
    EXPECT_EQ(edit.Text(), QString("2,25"));
}

TEST_F(KvControlsTest, PartialNumbersAreClampedOnlyWhenEditingFinishes)
{
    TKvSpinEdit edit;
    edit.SetMaxValue(99);
    edit.clear();
    QSignalSpy changes(&edit, &TKvSpinEdit::Change);
    QTest::keyClicks(&edit, "250");
    EXPECT_EQ(edit.Text(), QString("250"));
    // The value read is clamped to the maximum, while the typed text stays until editing finishes.
    EXPECT_EQ(edit.IntValue(), 99) << "the value read stays within the range";
    QTest::keyClick(&edit, Qt::Key_Return);
    EXPECT_EQ(edit.Text(), QString("99"));
    EXPECT_EQ(changes.count(), 4); // three keys and the normalisation

    // A trailing separator goes when editing finishes.
    TKvSpinEdit size;
    size.SetValueType(vtFloat);
    size.clear();
    QTest::keyClicks(&size, "1,");
    QTest::keyClick(&size, Qt::Key_Enter);
    EXPECT_EQ(size.Text(), QString("1"));
}

TEST_F(KvControlsTest, ValuesWrittenByCodeAreNormalised)
{
    TKvSpinEdit edit;
    edit.SetValueType(vtFloat);
    const struct
    {
        double Value;
        const char* Text;
    } floats[] = {{1.5, "1,5"}, {100, "100"}, {0.95, "0,95"},
                  {150, "100"}, {-3, "0"},    {1.0 / 3, "0,333333333333333"}};
    for (const auto& f : floats) {
        edit.SetFloatValue(f.Value);
        EXPECT_EQ(edit.Text(), QString(f.Text)) << f.Value;
    }
    // Text that is no number becomes "0", the lower bound.
    edit.SetText("kein Wert");
    EXPECT_EQ(edit.Text(), QString("0"));

    TKvSpinEdit integer;
    integer.SetMaxValue(99);
    QSignalSpy changes(&integer, &TKvSpinEdit::Change);
    // The value is clamped to 99, which raises Change once; writing "99" again after that raises
    // none.
    integer.SetIntValue(120);
    EXPECT_EQ(integer.Text(), QString("99"));
    integer.SetText("99");
    EXPECT_EQ(changes.count(), 1) << "writing the current text changes nothing";
    integer.SetMinValue(10);
    integer.SetText("x");
    EXPECT_EQ(integer.Text(), QString("10"));
    // A maximum below the minimum moves the minimum down too, and the text is clamped to -5.
    integer.SetMaxValue(-5);
    EXPECT_EQ(integer.MinValue(), -5);
    EXPECT_EQ(integer.MaxValue(), -5);
    EXPECT_EQ(integer.Text(), QString("-5"));
}

TEST_F(KvControlsTest, KeysStepWithinTheRange)
{
    TKvSpinEdit edit;
    edit.SetMaxValue(99);
    edit.SetIntValue(98);
    const struct
    {
        Qt::Key Key;
        const char* After;
    } steps[] = {{Qt::Key_Up, "99"}, {Qt::Key_Up, "99"}, {Qt::Key_PageDown, "89"}, {Qt::Key_Down, "88"}};
    for (const auto& s : steps) {
        QTest::keyClick(&edit, s.Key);
        EXPECT_EQ(edit.Text(), QString(s.After));
    }
    edit.SetIntValue(3);
    // A PageDown from 3 stops at the minimum of 0 instead of going to -7.
    QTest::keyClick(&edit, Qt::Key_PageDown);
    EXPECT_EQ(edit.Text(), QString("0"));
}

TEST_F(KvControlsTest, TheMinusSignGoesToTheFrontOnce)
{
    TKvEdit edit;
    edit.SetValueType(vtInteger);
    edit.SetText("12");
    edit.setCursorPosition(1);
    // The minus typed after the first digit ends up in front of the number.
    QTest::keyClicks(&edit, "-");
    EXPECT_EQ(edit.text(), QString("-12"));
    // A second minus, the letter and the space are all refused.
    QTest::keyClicks(&edit, "-a ");
    EXPECT_EQ(edit.text(), QString("-12"));
    edit.SetUnsignedValue(true);
    // Switching to unsigned drops the sign from the current text.
    EXPECT_EQ(edit.text(), QString("12"));
    edit.SetText("abc");
    EXPECT_EQ(edit.text(), QString("0"));
}

TEST_F(KvControlsTest, FillingAComboBoxIsNoChangeAndAUserChoiceIs)
{
    TKvComboBox box;
    QSignalSpy changes(&box, &TKvComboBox::Change);
    box.SetItems({"one", "two", "three"}, 2);
    EXPECT_EQ(box.currentIndex(), 2);
    // Index -1 leaves the box with no selection, even though Qt selects the first item when items
    // are added.
    box.SetItems({"a", "b"}, -1);
    EXPECT_EQ(box.currentIndex(), -1) << "Qt's selection of the first item is undone";
    box.SetItemIndex(1);
    EXPECT_EQ(changes.count(), 0);

    box.setFocus();
    // Only a choice made by the user, here a key press moving from item 1 to item 0, raises
    // Change.
    QTest::keyClick(&box, Qt::Key_Up);
    EXPECT_EQ(box.currentIndex(), 0);
    EXPECT_EQ(changes.count(), 1);
}

TEST_F(KvControlsTest, TheListWidensAgainForLongerTexts)
{
    TKvComboBox box;
    box.resize(100, box.sizeHint().height());
    box.show();
    box.SetItems({"kurz", "klein"}, 0);
    box.showPopup();
    const int shortWidth = box.view()->width();
    box.hidePopup();
    // The open list is at least as wide as the 100-pixel box.
    EXPECT_GE(shortWidth, 100);

    // After a language change the same box lists longer texts.
    box.SetItems({"a considerably longer entry than before", "klein"}, 0);
    box.showPopup();
    EXPECT_GE(box.view()->width(), box.RequiredDropDownWidth());
    EXPECT_GT(box.view()->width(), shortWidth);
    box.hidePopup();

    QStringList many;
    for (int i = 0; i < 20; ++i)
        many << QString("entry %1 with a long text").arg(i);
    box.SetItems(many, 0);
    // With 20 items the list scrolls. Many[10] is one of the widest texts, and the required width
    // must exceed it plus 8, which leaves room for the scroll bar.
    const int withoutScrollBar = QFontMetrics(box.font()).horizontalAdvance(many[10]) + 8;
    EXPECT_GT(box.RequiredDropDownWidth(), withoutScrollBar);
}

TEST_F(KvControlsTest, ACheckBoxReportsChangesByCodeAndStartsGrayed)
{
    TKvCheckBox box("Group");
    QSignalSpy clicks(&box, &TKvCheckBox::Click);
    EXPECT_EQ(box.checkState(), Qt::PartiallyChecked);
    box.setChecked(false);
    // Moving from the grayed start state to unchecked counts as a change; setting unchecked again
    // does not.
    EXPECT_EQ(clicks.count(), 1) << "leaving the grayed state is a change";
    box.setChecked(false);
    EXPECT_EQ(clicks.count(), 1);
    box.click();
    box.click();
    // User clicks only toggle between checked and unchecked: checked, then unchecked, three Click
    // signals in all.
    EXPECT_EQ(box.checkState(), Qt::Unchecked) << "the user never reaches the grayed state";
    EXPECT_EQ(clicks.count(), 3);
}

TEST(QxGrayImageListTest, PixelsAreRecolouredByStyle)
{
    QPalette palette;
    palette.setColor(QPalette::Light, QColor(250, 250, 250));
    palette.setColor(QPalette::Button, QColor(200, 200, 200));
    palette.setColor(QPalette::Dark, QColor(100, 100, 100));
    palette.setColor(QPalette::ButtonText, QColor(1, 2, 3));
    const struct
    {
        QRgb Pixel;
        int Portion;
        TGrayImageListStyle Style;
        QRgb Result;
    } cases[] = {
        {qRgb(255, 255, 255), 100, gisGray, qRgb(255, 255, 255)},
        {qRgb(255, 255, 255), 50, gisGray, qRgb(128, 128, 128)},
        {qRgb(255, 255, 255), 255, gisGray, qRgb(255, 255, 255)},
        {qRgb(30, 60, 90), 100, gisGray, qRgb(60, 60, 60)},
        {qRgb(30, 60, 90), 100, gisBlue, qRgb(55, 55, 60)},
        {qRgb(30, 60, 90), 100, gisSystemDeactive, qRgb(100, 100, 100)},
        {qRgb(0, 0, 0), 100, gisSystemDeactive, qRgb(0, 0, 0)},
        {qRgb(0, 0, 1), 100, gisGray, qRgb(0, 0, 0)},
        {qRgb(0, 0, 1), 100, gisSystemDeactive, qRgb(1, 2, 3)},
        {qRgba(255, 255, 255, 7), 100, gisGray, qRgba(255, 255, 255, 7)},
    };
    for (const auto& c : cases) {
        TQxGrayImageList list;
        list.SetGrayPortion(c.Portion);
        list.SetStyle(c.Style);
        EXPECT_EQ(list.RecolourPixel(c.Pixel, palette), c.Result)
            << qRed(c.Pixel) << "," << qGreen(c.Pixel) << "," << qBlue(c.Pixel) << " style " << int(c.Style);
    }
    TQxGrayImageList list;
    list.SetGrayPortion(0);
    // Out-of-range portions 0 and 256 are ignored, so the default 100 stays.
    list.SetGrayPortion(256);
    EXPECT_EQ(list.GrayPortion(), 100);
}

TEST(QxGrayImageListTest, DisabledIconsShowTheGrayCopy)
{
    QImage red(16, 16, QImage::Format_ARGB32);
    red.fill(qRgb(200, 0, 0));
    red.setPixel(0, 0, qRgba(0, 0, 0, 0));
    const QIcon icon(QPixmap::fromImage(red));
    TQxImageList pictures;
    const int index = pictures.AddIcon(icon);
    TQxGrayImageList list;
    list.SetLinkedImageList(&pictures);
    const QIcon result = list.DisabledIcon(icon, index);
    const QImage disabled =
        result.pixmap(QSize(16, 16), QIcon::Disabled).toImage().convertToFormat(QImage::Format_ARGB32);
    // Red 200 turns gray as (200 + 0 + 0) / 3 = 66, fraction dropped.
    EXPECT_EQ(disabled.pixel(5, 5), qRgb(66, 66, 66));
    EXPECT_EQ(qAlpha(disabled.pixel(0, 0)), 0) << "the mask stays";
    // The disabled state shows the copy the gray list keeps at the icon's index in the linked
    // list.
    EXPECT_EQ(disabled, list.Image(index));
    const QImage normal =
        result.pixmap(QSize(16, 16), QIcon::Normal).toImage().convertToFormat(QImage::Format_ARGB32);
    EXPECT_EQ(normal.pixel(5, 5), qRgb(200, 0, 0));
}

QImage Filled(QRgb AColor)
{
    // A 16x16 image in one colour, so any pixel stands for the whole picture.
    QImage image(16, 16, QImage::Format_ARGB32);
    image.fill(AColor);
    return image;
}

// The copies follow the linked list through the setters and Update only.
TEST(QxGrayImageListTest, TheSettersRebuildTheCopiesOfTheLinkedList)
{
    TQxGrayImageList list;
    list.SetLinkedImageList(&list);
    // Linking a list to itself is refused, and with no link Update builds no copies.
    EXPECT_EQ(list.LinkedImageList(), nullptr) << "a list never links itself";
    list.Update();
    EXPECT_EQ(list.Count(), 0);

    auto pictures = std::make_unique<TQxImageList>();
    pictures->Add(Filled(qRgb(255, 255, 255)));
    pictures->Add(Filled(qRgb(30, 60, 90)));
    list.SetLinkedImageList(pictures.get());
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list.Image(0).pixel(3, 3), qRgb(255, 255, 255));
    EXPECT_EQ(list.Image(1).pixel(3, 3), qRgb(60, 60, 60));

    // A picture added later waits for the next rebuild; settings that change
    // nothing rebuild nothing.
    pictures->Add(Filled(qRgb(90, 90, 90)));
    // 0, 256 and -1 are refused and 100 is the current portion; like the same style and link, they
    // rebuild nothing, so the third picture gets no copy.
    for (const int ignored : {0, 256, -1, 100})
        list.SetGrayPortion(ignored);
    list.SetStyle(gisGray);
    list.SetLinkedImageList(pictures.get());
    EXPECT_EQ(list.Count(), 2);
    EXPECT_EQ(list.GrayPortion(), 100);

    // A real change rebuilds all copies, the third included: its 90 gray at 50 per cent gives 45.
    list.SetGrayPortion(50);
    ASSERT_EQ(list.Count(), 3);
    EXPECT_EQ(list.Image(0).pixel(3, 3), qRgb(128, 128, 128));
    EXPECT_EQ(list.Image(2).pixel(3, 3), qRgb(45, 45, 45));
    list.SetStyle(gisBlue);
    EXPECT_EQ(list.Image(1).pixel(3, 3), qRgb(27, 27, 30));

    // The linked list goes: it is forgotten and the copies stay.
    pictures.reset();
    // Destroying the linked list clears the link; the copies stay, and the next setter, having
    // nothing to rebuild from, leaves them in their blue 50 per cent state.
    EXPECT_EQ(list.LinkedImageList(), nullptr);
    list.SetGrayPortion(100);
    EXPECT_EQ(list.Count(), 3);
    EXPECT_EQ(list.Image(0).pixel(3, 3), qRgb(116, 116, 128)) << "the blue copy at 50 per cent";
}

} // namespace
