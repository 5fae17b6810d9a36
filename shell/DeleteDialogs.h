#pragma once

#include "shell/ShellDeleteFiles.h"

#include <QFontMetrics>
#include <QPointer>
#include <QString>

class QProgressDialog;
class QWidget;

// How a text is fitted into a dialog: the font of its text and the widest
// line the dialog's screen allows (see DialogLineWidth).
struct TDeleteTextFit
{
    QFontMetrics Metrics;
    int Width;
};

// The delete's dialogs as message boxes and a progress dialog owned by a
// window. GUI thread only.
class TDeleteDialogsWidgets : public TDeleteDialogs
{
public:
    explicit TDeleteDialogsWidgets(QWidget* AOwner);
    ~TDeleteDialogsWidgets() override;

    bool ConfirmDelete(const std::vector<TDeleteItem>& AItems, bool AToTrash) override;
    bool AskDeletePermanently(const std::string& APath) override;
    TDeleteErrorAnswer AskOnError(const std::string& APath, int ACode) override;
    void BeginProgress(bool AToTrash, std::function<void()> ACancel) override;
    void ShowProgress(const std::string& APath) override;
    void EndProgress() override;
    void ShowNotDeleted(const std::vector<TNotDeleted>& AItems) override;
    void ShowRefused(const std::vector<TNotDeleted>& ARefused,
                     const std::vector<std::string>& AKept) override;

    // The texts of the questions (tests read them): plain text, a path on
    // one line (OneLineText) and set apart from its sentence (NameInSentence);
    // with AFit, the path elided in the middle to the width of a line.
    static QString ConfirmText(const std::vector<TDeleteItem>& AItems, bool AToTrash,
                               const TDeleteTextFit* AFit = nullptr);
    static QString PermanentQuestionText(const std::string& APath, const TDeleteTextFit* AFit = nullptr);
    static QString ErrorText(const std::string& APath, int ACode, const TDeleteTextFit* AFit = nullptr);
    static QString NotDeletedText(const std::vector<TNotDeleted>& AItems, const TDeleteTextFit* AFit = nullptr);
    // NotDeletedText of the refused items, then the kept ones.
    static QString RefusedText(const std::vector<TNotDeleted>& ARefused,
                               const std::vector<std::string>& AKept, const TDeleteTextFit* AFit = nullptr);

private:
    // The box that tells what was not deleted; AText gives its text.
    void ShowNotDeletedBox(const std::function<QString(const TDeleteTextFit&)>& AText);

    QPointer<QWidget> FOwner;
    QProgressDialog* FProgress = nullptr;
    int FProgressLineWidth = 0; // the progress label's fixed width
};
