// The About box: its texts and layout.
#include "app/AppIcon.h"
#include "app/InfoForm.h"
#include "tests/support/SupportQStringPrinter.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

TEST(InfoForm, ShowsIconNameVersionAndCopyright)
{
    TFormInfo form;
    EXPECT_EQ(form.windowTitle(), "About Quorvex");
    EXPECT_EQ(form.LabelProductName->text(), "Quorvex");
    EXPECT_TRUE(form.LabelProductName->font().bold());
    // The test program is the running executable: it carries the build's version.
    EXPECT_EQ(form.LabelVersion->text(), "Version 0.1"); // the build is 0.1.0.1
    EXPECT_TRUE(form.LabelCopyright->text().contains("Quorvex"));
    EXPECT_TRUE(form.LabelCopyright->text().startsWith("Copyright"));
    ASSERT_NE(form.ImageAppIcon->pixmap().isNull(), true);
    EXPECT_EQ(form.BtnOK->text(), "OK");
    EXPECT_TRUE(form.BtnOK->isDefault());
    EXPECT_EQ(form.Bevel1->frameShape(), QFrame::HLine);
    // Nothing sticks out of the box.
    for (QWidget* child : form.findChildren<QWidget*>())
        EXPECT_TRUE(form.rect().contains(child->geometry())) << child->objectName().toStdString();
}

// The program's own picture, drawn from its scalable source: a blue body and
// an orange bar at the places the drawing puts them.
TEST(InfoForm, ShowsTheApplicationsOwnIcon)
{
    const QImage drawn = ApplicationIcon().pixmap(64, 64).toImage();
    ASSERT_FALSE(drawn.isNull());
    ASSERT_EQ(drawn.size(), QSize(64, 64));
    const QColor body = drawn.pixelColor(7, 32);
    EXPECT_TRUE(body.blue() > 0x60 && body.red() < 0x50) << body.name().toStdString();
    EXPECT_EQ(drawn.pixelColor(20, 18).name(), QStringLiteral("#f39c32"));
    EXPECT_EQ(drawn.pixelColor(0, 0).alpha(), 0);

    TFormInfo form;
    EXPECT_EQ(form.ImageAppIcon->pixmap().toImage(), ApplicationIcon().pixmap(32, 32).toImage());
}

TEST(InfoForm, OkClosesTheModalBox)
{
    TFormInfo form;
    QTimer::singleShot(0, [&] { form.BtnOK->click(); });
    EXPECT_EQ(form.exec(), QDialog::Accepted);
}
