#pragma once

#include "shell/ShellDeleteFiles.h"

#include <QPointer>
#include <QString>

class QProgressDialog;
class QWidget;

// The delete's dialogs as message boxes and a progress dialog owned by a
// window. GUI thread only.
class TDeleteDialogsWidgets : public TDeleteDialogs
{
public:
    explicit TDeleteDialogsWidgets(QWidget* AOwner);
    ~TDeleteDialogsWidgets() override;

    bool ConfirmDelete(const std::vector<std::string>& APaths, bool AToTrash) override;
    bool AskDeletePermanently(const std::string& APath) override;
    TDeleteErrorAnswer AskOnError(const std::string& APath, int ACode) override;
    void BeginProgress(bool AToTrash, std::function<void()> ACancel) override;
    void ShowProgress(const std::string& APath) override;
    void EndProgress() override;
    void ShowNotDeleted(const std::vector<TNotDeleted>& AItems) override;

    // The texts of the questions (tests read them).
    static QString ConfirmText(const std::vector<std::string>& APaths, bool AToTrash);
    static QString ErrorText(const std::string& APath, int ACode);
    static QString NotDeletedText(const std::vector<TNotDeleted>& AItems);

private:
    QPointer<QWidget> FOwner;
    QProgressDialog* FProgress = nullptr;
};
