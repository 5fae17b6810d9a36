// The About box: its texts and layout.
#include "QuorvexVersion.h"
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
    // The test program is the running executable, so it carries the build's version.
    QString expected = QStringLiteral("Version %1.%2").arg(QUORVEX_VERSION_MAJOR).arg(QUORVEX_VERSION_MINOR);
    if (QUORVEX_VERSION_RELEASE != 0)
        expected += QStringLiteral(".%1").arg(QUORVEX_VERSION_RELEASE);
    EXPECT_EQ(form.LabelVersion->text(), expected);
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

TEST(InfoForm, OkClosesTheModalBox)
{
    TFormInfo form;
    QTimer::singleShot(0, [&] { form.BtnOK->click(); });
    EXPECT_EQ(form.exec(), QDialog::Accepted);
}
