/*
 * Add names each view state, makes its key suffix an identifier and keeps it in the owning list;
 * the program's list adds its two views when constructed.
 */
#include "app/TreeViewStates.h"

#include "core/GnuGettext.h"
#include "core/StringUtils.h"

void TTreeViewState::SetKeySuffix(const QString& Value)
{
    FKey = MakeIdentifier(Value);
}

TTreeViewState* TTreeViewStateList::Add(const QString& Caption, const QString& KeySuffix)
{
    auto state = std::make_unique<TTreeViewState>();
    state->SetCaption(Caption);
    state->SetKeySuffix(KeySuffix);
    FList.push_back(std::move(state));
    // The returned pointer stays valid as long as the list that owns the state.
    return FList.back().get();
}

TQuorvexTreeviewStates::TQuorvexTreeviewStates()
{
    FDirScanView = Add(_("Folders && Files"), QStringLiteral("TreeView"));
    FLargeFilesView = Add(_("Largest Files"), QStringLiteral("LargeFiles"));
}
