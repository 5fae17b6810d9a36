#include "app/InfoForm.h"

#include "QuorvexVersion.h"
#include "app/AppIcon.h"
#include "core/GnuGettext.h"
#include "core/QxFileUtils.h"
#include "core/WinUtils.h"

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <algorithm>

namespace {

// The box's layout in pixels, within a 5-pixel border.
constexpr int BorderWidth = 5;
constexpr int ClientWidth = 282;
constexpr int ClientHeight = 113;

// Offsets by the border so callers give client coordinates: Place(button, 98, 82) moves it to
// (103, 87). Returning the widget lets creation and placement share one line.
template <class W> W* Place(W* widget, int x, int y)
{
    widget->move(BorderWidth + x, BorderWidth + y);
    return widget;
}

} // namespace

TFormInfo::TFormInfo(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FormInfo"));
    // The initial size is 292 by 123. FitToTexts may later widen it, but never below this.
    setFixedSize(ClientWidth + 2 * BorderWidth, ClientHeight + 2 * BorderWidth);
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);

    Bevel1 = Place(new QFrame(this), 0, 70);
    Bevel1->setObjectName(QStringLiteral("Bevel1"));
    Bevel1->setFrameShape(QFrame::HLine);
    Bevel1->setFrameShadow(QFrame::Raised);
    Bevel1->resize(281, 2);

    BtnOK = Place(new QPushButton(this), 98, 82);
    BtnOK->setObjectName(QStringLiteral("BtnOK"));
    BtnOK->resize(85, 25);
    BtnOK->setDefault(true);
    connect(BtnOK, &QPushButton::clicked, this, &QDialog::accept);

    ImageAppIcon = Place(new QLabel(this), 5, 5);
    ImageAppIcon->setObjectName(QStringLiteral("ImageAppIcon"));
    ImageAppIcon->resize(32, 32);

    LabelCopyright = Place(new QLabel(this), 45, 45);
    LabelCopyright->setObjectName(QStringLiteral("LabelCopyright"));

    LabelProductName = Place(new QLabel(this), 45, 5);
    LabelProductName->setObjectName(QStringLiteral("LabelProductName"));
    QFont productFont(QStringLiteral("Arial"));
    productFont.setPixelSize(13);
    productFont.setBold(true);
    LabelProductName->setFont(productFont);

    LabelVersion = Place(new QLabel(this), 45, 25);
    LabelVersion->setObjectName(QStringLiteral("LabelVersion"));

    BtnOK->setFocus();
    // Runs last because RetranslateUi and FitToTexts dereference every widget pointer set above.
    FormCreate();
}

void TFormInfo::FormCreate()
{
    RetranslateUi();
    ImageAppIcon->setPixmap(ApplicationIcon().pixmap(32, 32));
    LabelProductName->setText(QStringLiteral(QUORVEX_PRODUCT_NAME));
    LabelProductName->adjustSize();
    LabelCopyright->setText(QStringLiteral("Copyright \u00a9 2026 The Quorvex developers"));
    LabelCopyright->adjustSize();
    FitToTexts();
}

void TFormInfo::FitToTexts()
{
    // Wider fonts or longer translations widen the box instead of cutting texts.
    int width = ClientWidth;
    for (const QLabel* label : {LabelCopyright, LabelProductName, LabelVersion})
        width = std::max(width, label->x() + label->width()); // right edge plus one border of space
    setFixedSize(width + 2 * BorderWidth, ClientHeight + 2 * BorderWidth);
    // At the default width this gives 281, the same length the constructor set.
    Bevel1->resize(width - 1, Bevel1->height());
    // Centres the button in the client area: at width 282 this is 5 + (282 - 85) / 2 = 103, the
    // position Place gave it.
    BtnOK->move(BorderWidth + (width - BtnOK->width()) / 2, BtnOK->y());
}

void TFormInfo::RetranslateUi()
{
    setWindowTitle(_("About Quorvex"));
    BtnOK->setText(_("OK"));
    LabelVersion->setText(GetFileVersionText(GetExecutablePath()));
    LabelVersion->adjustSize();
    FitToTexts();
}
