#pragma once

#include <QDialog>

class QFrame;
class QLabel;
class QPushButton;

// The About box: the program's icon, name, version and copyright line.
// Created without an owner, shown modally and freed when it closes.
class TFormInfo : public QDialog
{
    Q_OBJECT

public:
    explicit TFormInfo(QWidget* parent = nullptr);

    // Sets the translated texts again (after a language switch).
    void RetranslateUi();

    QFrame* Bevel1;
    QPushButton* BtnOK;
    QLabel* ImageAppIcon;
    QLabel* LabelCopyright;
    QLabel* LabelProductName;
    QLabel* LabelVersion;

private:
    void FormCreate();
    void FitToTexts();
};
