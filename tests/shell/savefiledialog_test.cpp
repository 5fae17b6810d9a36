// The save dialog: the name typed is taken in the chosen folder, gets the
// chosen format's extension, and a file that exists is replaced only when the
// user says so; a name where no file can go is refused with the reason.
#include "shell/SaveFileDialog.h"
#include "tests/support/SupportFolderTree.h"
#include "tests/support/SupportModalDialog.h"

#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <fstream>

namespace {

std::string Bytes(const QString& APath)
{
    return QFile::encodeName(APath).toStdString();
}

QString Text(const std::string& APath)
{
    return QFile::decodeName(QByteArray::fromStdString(APath));
}

class SaveFileDialog : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        Root = Bytes(FDir.path());
        Dialog.SetFormats({QStringLiteral("CSV (*.csv)"), QStringLiteral("Text (*.txt)")},
                          {QStringLiteral("csv"), QStringLiteral("txt")}, 1);
        Dialog.StartAt({Root}, std::string());
        ASSERT_EQ(StartFolderOf(Dialog.Tree()), Root);
    }

    // Types AName and presses Save; the answer of a box that comes is
    // AAnswer, and its text is kept in Told.
    void Save(const QString& AName, QMessageBox::StandardButton AAnswer = QMessageBox::NoButton)
    {
        Told.clear();
        if (AAnswer != QMessageBox::NoButton) {
            OnModalDialog<QMessageBox>([this, AAnswer](QMessageBox* box) {
                Told = box->text();
                box->button(AAnswer)->click();
            });
        }
        Dialog.NameEdit()->setText(AName);
        Dialog.accept();
    }

    QTemporaryDir FDir;
    std::string Root;
    TSaveFileDialog Dialog{nullptr};
    QString Told;
};

} // namespace

TEST_F(SaveFileDialog, ANameIsTakenInTheChosenFolderWithTheFormatsExtension)
{
    ASSERT_TRUE(QDir(FDir.path()).mkdir(QStringLiteral("out")));
    ASSERT_TRUE(ChooseFolder(Dialog.Tree(), Root + "/out"));
    const struct
    {
        QString Typed;
        int Format;
        std::string Chosen;
    } cases[] = {
        {QStringLiteral("result"), 1, Root + "/out/result.txt"},
        {QStringLiteral("result"), 0, Root + "/out/result.csv"},
        // Any other ending is part of the name: the extension still comes.
        {QStringLiteral("result.data"), 0, Root + "/out/result.data.csv"},
        {QStringLiteral("py3.11"), 1, Root + "/out/py3.11.txt"},
        {QStringLiteral("result.txt"), 0, Root + "/out/result.txt.csv"},
        {QStringLiteral("result.CSV"), 0, Root + "/out/result.CSV"},
        {QStringLiteral("result."), 0, Root + "/out/result.csv"},
        {QStringLiteral("../top"), 1, Root + "/top.txt"},
        {FDir.path() + QStringLiteral("/out/./abs"), 0, Root + "/out/abs.csv"},
    };
    for (const auto& c : cases) {
        Dialog.setResult(QDialog::Rejected);
        Dialog.FormatCombo()->setCurrentIndex(c.Format);
        Save(c.Typed);
        EXPECT_EQ(Dialog.result(), QDialog::Accepted) << c.Typed.toStdString();
        EXPECT_EQ(Dialog.FileName(), c.Chosen) << c.Typed.toStdString();
        EXPECT_EQ(Dialog.FormatIndex(), c.Format);
    }
}

// The name field shows the chosen format's extension, and another format
// replaces it there, as the desktops' own save dialogs do; a name that the
// user ended otherwise is left as typed.
TEST_F(SaveFileDialog, TheNameFieldFollowsTheChosenFormat)
{
    const struct
    {
        QString Proposed;
        int Format;
        QString Shown;
    } proposals[] = {
        {QStringLiteral("_home_user_py3.11"), 0, QStringLiteral("_home_user_py3.11.csv")},
        {QStringLiteral("_home_user_py3.11"), 1, QStringLiteral("_home_user_py3.11.txt")},
        {QStringLiteral("result.txt"), 1, QStringLiteral("result.txt")},
        {QStringLiteral("result.TXT"), 1, QStringLiteral("result.TXT")},
    };
    for (const auto& p : proposals) {
        Dialog.FormatCombo()->setCurrentIndex(p.Format);
        Dialog.SetFileName(p.Proposed);
        EXPECT_EQ(Dialog.NameEdit()->text(), p.Shown) << p.Proposed.toStdString();
    }

    Dialog.FormatCombo()->setCurrentIndex(0);
    Dialog.SetFileName(QStringLiteral("py3.11"));
    Dialog.FormatCombo()->setCurrentIndex(1);
    EXPECT_EQ(Dialog.NameEdit()->text(), QStringLiteral("py3.11.txt"));
    Dialog.FormatCombo()->setCurrentIndex(0);
    EXPECT_EQ(Dialog.NameEdit()->text(), QStringLiteral("py3.11.csv"));
    // Typed in capitals: replaced all the same.
    Dialog.NameEdit()->setText(QStringLiteral("report.CSV"));
    Dialog.FormatCombo()->setCurrentIndex(1);
    EXPECT_EQ(Dialog.NameEdit()->text(), QStringLiteral("report.txt"));
    // An ending of the user's own stays.
    Dialog.NameEdit()->setText(QStringLiteral("report.data"));
    Dialog.FormatCombo()->setCurrentIndex(0);
    EXPECT_EQ(Dialog.NameEdit()->text(), QStringLiteral("report.data"));

    // What the field shows is what is saved: the text format into a .txt file.
    ASSERT_TRUE(QDir(FDir.path()).mkdir(QStringLiteral("out")));
    ASSERT_TRUE(ChooseFolder(Dialog.Tree(), Root + "/out"));
    Dialog.SetFileName(QStringLiteral("_home_user_py3.11"));
    Dialog.FormatCombo()->setCurrentIndex(1);
    Dialog.accept();
    EXPECT_EQ(Dialog.result(), QDialog::Accepted);
    EXPECT_EQ(Dialog.FileName(), Root + "/out/_home_user_py3.11.txt");
    EXPECT_EQ(Dialog.FormatIndex(), 1);
}

TEST_F(SaveFileDialog, AnExistingFileIsReplacedOnlyWhenTheUserSaysSo)
{
    const std::string file = Root + "/old.txt";
    std::ofstream(file) << "x";
    const QString question =
        QStringLiteral("\"%1\" already exists.\nDo you want to replace it?").arg(Text(file));
    Save(QStringLiteral("old"), QMessageBox::No);
    EXPECT_EQ(Told, question);
    EXPECT_EQ(Dialog.result(), QDialog::Rejected);
    EXPECT_EQ(Dialog.FileName(), "");

    Save(QStringLiteral("old"), QMessageBox::Yes);
    EXPECT_EQ(Told, question);
    EXPECT_EQ(Dialog.result(), QDialog::Accepted);
    EXPECT_EQ(Dialog.FileName(), file);
}

TEST_F(SaveFileDialog, ANameWhereNoFileCanGoIsRefusedWithTheReason)
{
    ASSERT_TRUE(QDir(FDir.path()).mkdir(QStringLiteral("sub.txt")));
    std::ofstream(Root + "/plain") << "x";
    const struct
    {
        QString Typed;
        QString Told;
    } cases[] = {
        {QStringLiteral("gone/result"),
         QStringLiteral("The folder \"%1\" does not exist.").arg(FDir.path() + QStringLiteral("/gone"))},
        {QStringLiteral("plain/result"),
         QStringLiteral("The folder \"%1\" does not exist.").arg(FDir.path() + QStringLiteral("/plain"))},
        {QStringLiteral("sub.txt"), QStringLiteral("\"%1\" is a folder. Choose a name for the file.")
                                        .arg(FDir.path() + QStringLiteral("/sub.txt"))},
    };
    for (const auto& c : cases) {
        Save(c.Typed, QMessageBox::Ok);
        EXPECT_EQ(Told, c.Told);
        EXPECT_EQ(Dialog.result(), QDialog::Rejected);
        EXPECT_EQ(Dialog.FileName(), "");
        EndModalDialogWaits();
    }
}
