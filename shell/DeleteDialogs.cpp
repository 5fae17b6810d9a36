/*
 * Shows the delete's confirmations, error questions, reports and progress as Qt message boxes and
 * one progress dialog. The texts come from static functions, which tests call without a fit. The
 * dialogs call them with a TDeleteTextFit measured from the box, so a long path is elided in the
 * middle to the screen's line width. While FProgress exists (from BeginProgress until EndProgress
 * or destruction), the error, permanent-delete and report boxes use it as their parent; otherwise
 * they use the owner window. FOwner is a QPointer, so an owner that has been destroyed yields a
 * null parent instead of a dangling one.
 */
#include "shell/DeleteDialogs.h"

#include "core/GnuGettext.h"
#include "core/StringUtils.h"
#include "shell/MessageText.h"
#include "shell/ShellFileOperation.h"

#include <QFontMetrics>
#include <QLabel>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>

namespace {

// APath on one line, set apart from the sentence it is put in; with AFit,
// elided in the middle to the line width AFit gives.
QString ShownPath(const std::string& APath, const TDeleteTextFit* AFit)
{
    // OneLineText runs first, so eliding measures the name as it will be drawn. NameInSentence
    // runs last, so what sets the name apart is never cut by eliding.
    const QString name = OneLineText(APath);
    return NameInSentence(AFit != nullptr ? ElideName(name, AFit->Metrics, AFit->Width) : name);
}

// How texts are fitted into ABox.
TDeleteTextFit FitFor(const QMessageBox& ABox)
{
    // The font is the box's own and the width comes from the screen the box is on, so the
    // measurement matches what the box will draw.
    return TDeleteTextFit{QFontMetrics(ABox.font()), DialogLineWidth(DialogScreen(&ABox))};
}

// A question with Yes and No, ADefault focused; the text comes from AText
// with the box's fitting.
bool AskYesNo(QWidget* AOwner, const std::function<QString(const TDeleteTextFit&)>& AText,
              QMessageBox::StandardButton ADefault)
{
    QMessageBox box(QMessageBox::Question, _("Confirm Delete"), QString(), QMessageBox::NoButton, AOwner);
    // Plain text makes a path containing < or & show exactly as typed, not as markup.
    box.setTextFormat(Qt::PlainText);
    box.setText(AText(FitFor(box)));
    // The same buttons, with their keys, as every other question of the program.
    QPushButton* yes = box.addButton(_("&Yes"), QMessageBox::YesRole);
    QPushButton* no = box.addButton(_("&No"), QMessageBox::NoRole);
    // ConfirmDelete passes Yes for the trash and No for a permanent delete, so pressing Enter
    // alone never deletes anything beyond recovery.
    box.setDefaultButton(ADefault == QMessageBox::Yes ? yes : no);
    // Esc counts as No, so it returns false like any answer that is not Yes.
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

QString TDeleteDialogsWidgets::ConfirmText(const std::vector<TDeleteItem>& AItems, bool AToTrash,
                                           const TDeleteTextFit* AFit)
{
    // A single item is named by its path; several are only counted (for example, 3 items give
    // "these 3 items").
    if (AItems.size() == 1)
        return (AToTrash ? _("Do you really want to move \"%1\" to the trash?")
                         : _("Do you really want to delete \"%1\" permanently? It cannot be restored."))
            .arg(ShownPath(AItems.front().Path, AFit));
    const QString count = QString::number(AItems.size());
    return AToTrash ? _("Do you really want to move these %1 items to the trash?").arg(count)
                    : _("Do you really want to delete these %1 items permanently? They cannot be restored.")
                          .arg(count);
}

QString TDeleteDialogsWidgets::PermanentQuestionText(const std::string& APath, const TDeleteTextFit* AFit)
{
    return _("\"%1\" cannot be moved to the trash. Do you want to delete it permanently?")
        .arg(ShownPath(APath, AFit));
}

QString TDeleteDialogsWidgets::ErrorText(const std::string& APath, int ACode, const TDeleteTextFit* AFit)
{
    return _("\"%1\" could not be deleted: %2")
        .arg(ShownPath(APath, AFit), QString::fromLocal8Bit(ShellFileOperationErrorText(ACode)));
}

namespace {

// Why one item stayed (translated here, on the GUI thread).
QString NotDeletedReason(const TNotDeleted& AItem, const TDeleteTextFit* AFit)
{
    // Failed, and a Refused entry whose refusal is None, both fall through to the system's text
    // for the entry's error code.
    switch (AItem.Reason) {
    case TNotDeletedReason::Failed:
        break;
    case TNotDeletedReason::Changed:
        return _("it changed since the scan");
    case TNotDeletedReason::PathChanged:
        return _("a folder on its path has become a link or was replaced");
    case TNotDeletedReason::HoldsKept:
        return _("it holds items that were not deleted");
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
            // This reason also names a path, so it is fitted and set apart like the item's own
            // path.
            return _("it holds the mount point \"%1\"").arg(ShownPath(AItem.MountPoint, AFit));
        case TDeleteRefusal::None:
            break;
        }
        break;
    }
    return QString::fromLocal8Bit(ShellFileOperationErrorText(AItem.Code));
}

} // namespace

namespace {

// One line per item of AItems (ALine gives it), at most ten, then how many
// more there are: a list of any length keeps the box on the screen.
template <class TItem, class TLine>
void AppendNamedLines(QString& AText, const std::vector<TItem>& AItems, TLine ALine)
{
    // For example, 13 items give ten named lines followed by "and 3 more".
    constexpr size_t MaxNamed = 10;
    for (size_t i = 0; i < AItems.size() && i < MaxNamed; ++i)
        AText += u'\n' + ALine(AItems[i]);
    if (AItems.size() > MaxNamed)
        AText += u'\n' + _("and %1 more").arg(AItems.size() - MaxNamed);
}

} // namespace

QString TDeleteDialogsWidgets::NotDeletedText(const std::vector<TNotDeleted>& AItems,
                                              const TDeleteTextFit* AFit)
{
    QString text = _("These items were not deleted:");
    AppendNamedLines(text, AItems, [AFit](const TNotDeleted& AItem) {
        return QStringLiteral("\"%1\": %2").arg(ShownPath(AItem.Path, AFit), NotDeletedReason(AItem, AFit));
    });
    return text;
}

QString TDeleteDialogsWidgets::RefusedText(const std::vector<TNotDeleted>& ARefused,
                                           const std::vector<std::string>& AKept, const TDeleteTextFit* AFit)
{
    QString text = NotDeletedText(ARefused, AFit);
    // With nothing kept, the text is exactly NotDeletedText.
    if (AKept.empty())
        return text;
    text += u'\n' + _("The other selected items were not deleted either:");
    AppendNamedLines(text, AKept, [AFit](const std::string& APath) {
        return QStringLiteral("\"%1\"").arg(ShownPath(APath, AFit));
    });
    return text;
}

void TDeleteDialogsWidgets::ShowNotDeletedBox(const std::function<QString(const TDeleteTextFit&)>& AText)
{
    // The progress dialog is the parent while it exists, so the report appears above it and not
    // behind it.
    QMessageBox box(QMessageBox::Warning, _("Error"), QString(), QMessageBox::NoButton,
                    FProgress ? static_cast<QWidget*>(FProgress) : FOwner.data());
    box.setTextFormat(Qt::PlainText);
    box.setText(AText(FitFor(box)));
    box.addButton(_("OK"), QMessageBox::AcceptRole);
    box.exec();
}

void TDeleteDialogsWidgets::ShowNotDeleted(const std::vector<TNotDeleted>& AItems)
{
    // An empty list shows no box at all.
    if (AItems.empty())
        return;
    ShowNotDeletedBox([&](const TDeleteTextFit& AFit) { return NotDeletedText(AItems, &AFit); });
}

void TDeleteDialogsWidgets::ShowRefused(const std::vector<TNotDeleted>& ARefused,
                                        const std::vector<std::string>& AKept)
{
    // Without refused items no box is shown, even when AKept is not empty.
    if (ARefused.empty())
        return;
    ShowNotDeletedBox([&](const TDeleteTextFit& AFit) { return RefusedText(ARefused, AKept, &AFit); });
}

bool TDeleteDialogsWidgets::ConfirmDelete(const std::vector<TDeleteItem>& AItems, bool AToTrash)
{
    return AskYesNo(
        FOwner, [&](const TDeleteTextFit& AFit) { return ConfirmText(AItems, AToTrash, &AFit); },
        AToTrash ? QMessageBox::Yes : QMessageBox::No);
}

bool TDeleteDialogsWidgets::AskDeletePermanently(const std::string& APath)
{
    // No is the default, so pressing Enter never turns a failed move to the trash into a permanent
    // delete.
    return AskYesNo(
        FProgress ? static_cast<QWidget*>(FProgress) : FOwner.data(),
        [&](const TDeleteTextFit& AFit) { return PermanentQuestionText(APath, &AFit); }, QMessageBox::No);
}

TDeleteErrorAnswer TDeleteDialogsWidgets::AskOnError(const std::string& APath, int ACode)
{
    QMessageBox box(QMessageBox::Warning, _("Error"), QString(), QMessageBox::NoButton,
                    FProgress ? static_cast<QWidget*>(FProgress) : FOwner.data());
    box.setTextFormat(Qt::PlainText);
    // The fit is measured once and used for the whole error text.
    const TDeleteTextFit fit = FitFor(box);
    box.setText(ErrorText(APath, ACode, &fit));
    QPushButton* skip = box.addButton(_("Skip"), QMessageBox::AcceptRole);
    QPushButton* skipAll = box.addButton(_("Skip All"), QMessageBox::AcceptRole);
    QPushButton* cancel = box.addButton(_("Cancel"), QMessageBox::RejectRole);
    box.setDefaultButton(skip);
    box.setEscapeButton(cancel);
    box.exec();
    // Esc or closing the box gives the Cancel button, so anything that is neither Skip nor Skip
    // All cancels.
    if (box.clickedButton() == skip)
        return TDeleteErrorAnswer::Skip;
    if (box.clickedButton() == skipAll)
        return TDeleteErrorAnswer::SkipAll;
    return TDeleteErrorAnswer::Cancel;
}

void TDeleteDialogsWidgets::BeginProgress(bool AToTrash, std::function<void()> ACancel)
{
    // Any earlier progress dialog is replaced, not kept alongside the new one.
    delete FProgress;
    FProgress = new QProgressDialog(FOwner);
    // The entry shown is plain text on one line, elided to a fixed width, so
    // the dialog keeps its size whatever the entry's name or depth.
    auto* label = new QLabel(FProgress);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(false);
    FProgressLineWidth = DialogLineWidth(DialogScreen(FOwner));
    label->setFixedWidth(FProgressLineWidth);
    FProgress->setLabel(label);
    FProgress->setWindowTitle(AToTrash ? _("Moving to Trash") : _("Deleting"));
    FProgress->setCancelButtonText(_("Cancel"));
    FProgress->setRange(0, 0); // the number of entries inside folders is not known
    // With no minimum duration the dialog shows at once. Without auto-close and auto-reset it
    // stays open until EndProgress deletes it.
    FProgress->setMinimumDuration(0);
    FProgress->setWindowModality(Qt::WindowModal);
    FProgress->setAutoClose(false);
    FProgress->setAutoReset(false);
    // The callback holds its own copy of ACancel, so the caller's std::function need not outlive
    // this call.
    QObject::connect(FProgress, &QProgressDialog::canceled, [ACancel] { ACancel(); });
    FProgress->show();
}

void TDeleteDialogsWidgets::ShowProgress(const std::string& APath)
{
    // Without a progress dialog the call does nothing.
    if (FProgress)
        FProgress->setLabelText(
            ElideName(OneLineText(APath), FProgress->fontMetrics(), FProgressLineWidth));
}

void TDeleteDialogsWidgets::EndProgress()
{
    // Setting the pointer to null makes later boxes fall back to the owner window and keeps the
    // destructor from deleting the dialog twice.
    delete FProgress;
    FProgress = nullptr;
}
