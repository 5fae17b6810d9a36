#pragma once

#include <QFileIconProvider>

class QFileDialog;

// File dialogs that never read file contents. Qt's own provider guesses the
// type and icon of a file without a known extension from its first bytes,
// which blocks for good on files such as /proc/kmsg; this one goes by the
// name alone. GUI thread and the dialog's file-information thread.
class TNameOnlyIconProvider : public QFileIconProvider
{
public:
    using QFileIconProvider::icon;
    QIcon icon(const QFileInfo& info) const override;
    QString type(const QFileInfo& info) const override;
};

// Makes Dialog Qt's own dialog (the platform's may look into files itself)
// with a provider that reads no file contents. GUI thread.
void MakeFileDialogSafe(QFileDialog& Dialog);
