#include "shell/DeleteDialogs.h"

#include "core/GnuGettext.h"
#include "shell/ShellFileOperation.h"

#include <QFile>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>

namespace {

QString DisplayPath(const std::string& APath)
{
    return QFile::decodeName(QByteArray::fromStdString(APath));
}

// A question with Yes and No, ADefault focused.
bool AskYesNo(QWidget* AOwner, const QString& AText, QMessageBox::StandardButton ADefault)
{
    QMessageBox box(QMessageBox::Question, _("Confirm Delete"), AText, QMessageBox::NoButton, AOwner);
    QPushButton* yes = box.addButton(_("Yes"), QMessageBox::YesRole);
    QPushButton* no = box.addButton(_("No"), QMessageBox::NoRole);
    box.setDefaultButton(ADefault == QMessageBox::Yes ? yes : no);
    box.setEscapeButton(no);
    box.exec();
    return box.clickedButton() == yes;
}

} // namespace

TDeleteDialogsWidgets::TDeleteDialogsWidgets(QWidget* AOwner) : FOwner(AOwner) {}

TDeleteDialogsWidgets::~TDeleteDialogsWidgets()
{
    delete FProgress;
}

QString TDeleteDialogsWidgets::ConfirmText(const std::vector<std::string>& APaths, bool AToTrash)
{
    if (APaths.size() == 1) {
        const QString name = DisplayPath(APaths.front());
        return AToTrash
                   ? _("Do you really want to move \"%1\" to the trash?").arg(name)
                   : _("Do you really want to delete \"%1\" permanently? It cannot be restored.").arg(name);
    }
    const QString count = QString::number(APaths.size());
    return AToTrash ? _("Do you really want to move these %1 items to the trash?").arg(count)
                    : _("Do you really want to delete these %1 items permanently? They cannot be restored.")
                          .arg(count);
}

QString TDeleteDialogsWidgets::ErrorText(const std::string& APath, int ACode)
{
    return _("\"%1\" could not be deleted: %2")
        .arg(DisplayPath(APath), QString::fromLocal8Bit(ShellFileOperationErrorText(ACode)));
}

namespace {

// Why one item stayed (translated here, on the GUI thread).
QString NotDeletedReason(const TNotDeleted& AItem)
{
    switch (AItem.Reason) {
    case TNotDeletedReason::Failed:
        break;
    case TNotDeletedReason::Changed:
        return _("it changed since the scan");
    case TNotDeletedReason::PathChanged:
        return _("a folder on its path has become a link or was replaced");
    case TNotDeletedReason::Refused:
        switch (AItem.Refusal) {
        case TDeleteRefusal::FileSystemRoot:
            return _("the root folder is never deleted");
        case TDeleteRefusal::HomeFolder:
            return _("the home folder is never deleted");
        case TDeleteRefusal::HoldsHomeFolder:
            return _("it holds the home folder");
        case TDeleteRefusal::MountRoot:
            return _("it is the mount point of a file system");
        case TDeleteRefusal::HoldsMountPoint:
            return _("it holds the mount point \"%1\"").arg(DisplayPath(AItem.MountPoint));
        case TDeleteRefusal::None:
            break;
        }
        break;
    }
    return QString::fromLocal8Bit(ShellFileOperationErrorText(AItem.Code));
}

} // namespace

QString TDeleteDialogsWidgets::NotDeletedText(const std::vector<TNotDeleted>& AItems)
{
    constexpr size_t MaxNamed = 10;
    QString text = _("These items were not deleted:");
    for (size_t i = 0; i < AItems.size() && i < MaxNamed; ++i)
        text += QStringLiteral("\n\"%1\": %2").arg(DisplayPath(AItems[i].Path), NotDeletedReason(AItems[i]));
    if (AItems.size() > MaxNamed)
        text += QStringLiteral("\n") + _("and %1 more").arg(AItems.size() - MaxNamed);
    return text;
}

void TDeleteDialogsWidgets::ShowNotDeleted(const std::vector<TNotDeleted>& AItems)
{
    if (AItems.empty())
        return;
    QMessageBox box(QMessageBox::Warning, _("Error"), NotDeletedText(AItems), QMessageBox::NoButton,
                    FProgress ? static_cast<QWidget*>(FProgress) : FOwner.data());
    box.addButton(_("OK"), QMessageBox::AcceptRole);
    box.exec();
}

bool TDeleteDialogsWidgets::ConfirmDelete(const std::vector<std::string>& APaths, bool AToTrash)
{
    return AskYesNo(FOwner, ConfirmText(APaths, AToTrash), AToTrash ? QMessageBox::Yes : QMessageBox::No);
}

bool TDeleteDialogsWidgets::AskDeletePermanently(const std::string& APath)
{
    return AskYesNo(FProgress ? static_cast<QWidget*>(FProgress) : FOwner.data(),
                    _("\"%1\" cannot be moved to the trash. Do you want to delete it permanently?")
                        .arg(DisplayPath(APath)),
                    QMessageBox::No);
}

TDeleteErrorAnswer TDeleteDialogsWidgets::AskOnError(const std::string& APath, int ACode)
{
    QMessageBox box(QMessageBox::Warning, _("Error"), ErrorText(APath, ACode), QMessageBox::NoButton,
                    FProgress ? static_cast<QWidget*>(FProgress) : FOwner.data());
    QPushButton* skip = box.addButton(_("Skip"), QMessageBox::AcceptRole);
    QPushButton* skipAll = box.addButton(_("Skip All"), QMessageBox::AcceptRole);
    QPushButton* cancel = box.addButton(_("Cancel"), QMessageBox::RejectRole);
    box.setDefaultButton(skip);
    box.setEscapeButton(cancel);
    box.exec();
    if (box.clickedButton() == skip)
        return TDeleteErrorAnswer::Skip;
    if (box.clickedButton() == skipAll)
        return TDeleteErrorAnswer::SkipAll;
    return TDeleteErrorAnswer::Cancel;
}

void TDeleteDialogsWidgets::BeginProgress(bool AToTrash, std::function<void()> ACancel)
{
    delete FProgress;
    FProgress = new QProgressDialog(FOwner);
    FProgress->setWindowTitle(AToTrash ? _("Moving to Trash") : _("Deleting"));
    FProgress->setCancelButtonText(_("Cancel"));
    FProgress->setRange(0, 0); // the number of entries inside folders is not known
    FProgress->setMinimumDuration(0);
    FProgress->setWindowModality(Qt::WindowModal);
    FProgress->setAutoClose(false);
    FProgress->setAutoReset(false);
    QObject::connect(FProgress, &QProgressDialog::canceled, [ACancel] { ACancel(); });
    FProgress->show();
}

void TDeleteDialogsWidgets::ShowProgress(const std::string& APath)
{
    if (FProgress)
        FProgress->setLabelText(DisplayPath(APath));
}

void TDeleteDialogsWidgets::EndProgress()
{
    delete FProgress;
    FProgress = nullptr;
}
