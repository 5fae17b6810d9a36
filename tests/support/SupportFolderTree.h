#pragma once

// Drives the dialogs that show a tree of folders (TFolderTree): the folder
// picker (a QDialog holding the tree) and the save dialog. GUI thread only.

#include "shell/FolderTree.h"
#include "shell/SaveFileDialog.h"
#include "tests/support/SupportModalDialog.h"
#include "tests/support/SupportWait.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLineEdit>

#include <functional>
#include <gtest/gtest.h>
#include <string>

// Waits until the tree has settled on its start folder and returns it.
inline std::string StartFolderOf(TFolderTree* ATree)
{
    EXPECT_TRUE(ProcessEventsUntil([&] { return ATree->Started(); }));
    return ATree->CurrentFolder();
}

// Opens the tree down to AFolder and selects it, as the user does by
// clicking through the folders; false when it cannot be selected.
inline bool ChooseFolder(TFolderTree* ATree, const std::string& AFolder)
{
    ATree->Reveal(AFolder);
    return ProcessEventsUntil([&] { return ATree->Started(); }) && ATree->CurrentFolder() == AFolder;
}

// Clicks the dialog's OK or Save button.
inline void PressAccept(QDialog* ADialog)
{
    auto* buttons = ADialog->findChild<QDialogButtonBox*>();
    ASSERT_NE(buttons, nullptr);
    for (QAbstractButton* button : buttons->buttons()) {
        if (buttons->buttonRole(button) == QDialogButtonBox::AcceptRole) {
            ASSERT_TRUE(button->isEnabled());
            button->click();
            return;
        }
    }
    ADD_FAILURE() << "no accepting button";
}

// AAction runs on the folder picker and its tree once the picker shows.
inline void OnFolderPicker(std::function<void(QDialog*, TFolderTree*)> AAction)
{
    OnModalDialog<QDialog>([AAction = std::move(AAction)](QDialog* ADialog) {
        auto* tree = ADialog->findChild<TFolderTree*>();
        if (tree == nullptr) {
            ADD_FAILURE() << "the dialog shows no folder tree";
            return;
        }
        AAction(ADialog, tree);
    });
}

// Picks AFolder in the folder picker that opens next.
inline void PickFolderNext(const std::string& AFolder)
{
    OnFolderPicker([AFolder](QDialog* ADialog, TFolderTree* ATree) {
        StartFolderOf(ATree);
        ASSERT_TRUE(ChooseFolder(ATree, AFolder));
        PressAccept(ADialog);
    });
}

inline void OnSaveDialog(std::function<void(TSaveFileDialog*)> AAction)
{
    OnModalDialog<TSaveFileDialog>(std::move(AAction));
}

// Saves as the user does who picks format AFormat and types APath.
inline void SaveAs(TSaveFileDialog* ADialog, int AFormat, const QString& APath)
{
    ADialog->FormatCombo()->setCurrentIndex(AFormat);
    ADialog->NameEdit()->setText(APath);
    PressAccept(ADialog);
}
