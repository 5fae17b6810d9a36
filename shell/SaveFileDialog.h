#pragma once

#include "core/GuiThreadQueue.h"
#include "core/LaneWorkers.h"

#include <QDialog>
#include <QStringList>

#include <string>
#include <vector>

class QComboBox;
class QLineEdit;
class TFolderTree;

// The dialog that asks where to save a file: a tree of the folders, the
// file's name and its format. Nothing it does on the GUI thread touches a
// file system: the tree reads on workers (TFolderTree), and before the
// dialog accepts, the chosen file and its folder are looked at on their
// mount's worker, waited for a short while with the dialog still painting.
// A folder that does not answer by then, or is missing, is refused with the
// reason; a file that exists is replaced only when the user says so.
//
// Threads: GUI thread; the look at the chosen file runs on a worker, and one
// still blocked when the dialog goes is left behind.
class TSaveFileDialog : public QDialog
{
    Q_OBJECT

public:
    // How long the chosen file's folder may take to answer.
    static constexpr int AnswerWaitMs = 2000;

    explicit TSaveFileDialog(QWidget* AParent);
    ~TSaveFileDialog() override;

    // The formats offered (names such as "CSV (*.csv)") with the extension
    // each gives a name (without the dot); AIndex is chosen. Choosing
    // another format replaces the extension of the previous one at the end
    // of the name field by its own.
    void SetFormats(const QStringList& ANames, const QStringList& AExtensions, int AIndex);
    // The proposed name, shown with the chosen format's extension.
    void SetFileName(const QString& AName);
    // Makes AFolderToMake (with the folders above it; empty: none) on its
    // mount's worker, then starts at the first usable of ACandidates
    // (TFolderTree::StartAt); a folder that is not made within AnswerWaitMs
    // is not waited for.
    void StartAt(std::vector<std::string> ACandidates, const std::string& AFolderToMake);

    // The chosen file (absolute, bytes; with the format's extension added
    // when the name does not end with it, in any letter case) and format,
    // once accepted.
    const std::string& FileName() const { return FFileName; }
    int FormatIndex() const;

    TFolderTree* Tree() const { return FTree; }
    QLineEdit* NameEdit() const { return FName; }
    QComboBox* FormatCombo() const { return FFormats; }

    void accept() override;

private:
    // The file the typed name means, or empty when it means none.
    std::string ChosenFile() const;
    // The chosen format's extension with its dot (".csv"); empty for none.
    QString Extension(int AIndex) const;
    void FormatChanged(int AIndex);

    TFolderTree* FTree;
    QLineEdit* FName;
    QComboBox* FFormats;
    QStringList FExtensions;
    int FShownFormat = -1; // the format whose extension the name field may end with
    std::string FFileName;
    TGuiThreadQueue FQueue;
    // Last: it goes first, so that no answer reaches a dialog being destroyed.
    TLaneWorkers FWorkers{FQueue};
};
