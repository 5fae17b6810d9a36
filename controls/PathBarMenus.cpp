/*
 * Fills the path bar's popup menus with TPathMenuItem entries. Sub-folders are handed to the menu
 * as two callbacks that share one immutable copy of the list, so an item is built only when its
 * line is shown or chosen. The hidden parts are added at once.
 */
#include "controls/PathBarMenus.h"

#include "controls/PathBarFolders.h"
#include "controls/PathMenu.h"
#include "controls/ScrollPopup.h"
#include "core/StringUtils.h"

#include <QApplication>
#include <QStyle>

#include <memory>

namespace {

QString Caption(const std::string& AName)
{
    QString text = OneLineText(AName);
    // "&" would become an access key in a menu.
    text.replace(QLatin1Char('&'), QLatin1String("&&"));
    return text;
}

} // namespace

void AddSubFolderMenuItems(TScrollPopupMenu& AMenu, const std::string& AFolder,
                           std::vector<TSubFolderEntry> AFolders)
{
    // The lines' items are made as they are shown or chosen: a folder of
    // 100,000 sub-folders makes a screenful.
    const auto folders = std::make_shared<const std::vector<TSubFolderEntry>>(std::move(AFolders));
    // The icons are fetched once and copied into the item callback.
    const QIcon folderIcon = QApplication::style()->standardIcon(QStyle::SP_DirIcon);
    const QIcon linkIcon = QApplication::style()->standardIcon(QStyle::SP_DirLinkIcon);
    AMenu.AddLazyItems(
        int(folders->size()),
        [folders](int AIndex, bool& AItalic) {
            const TSubFolderEntry& folder = (*folders)[size_t(AIndex)];
            AItalic = folder.IsLink;
            return Caption(folder.Name);
        },
        [folders, AFolder, folderIcon, linkIcon](int AIndex) -> QAction* {
            const TSubFolderEntry& folder = (*folders)[size_t(AIndex)];
            auto* item = new TPathMenuItem(Caption(folder.Name));
            item->SetPath(JoinPath(AFolder, folder.Name));
            item->SetIsLink(folder.IsLink);
            item->setIcon(folder.IsLink ? linkIcon : folderIcon);
            return item;
        });
}

void AddHiddenPartMenuItems(TScrollPopupMenu& AMenu, const std::vector<std::string>& AParts, int AOffset)
{
    const QIcon folderIcon = QApplication::style()->standardIcon(QStyle::SP_DirIcon);
    // The count stops at the number of parts even when AOffset is larger.
    for (int i = 0; i < AOffset && i < int(AParts.size()); ++i) {
        auto* item = new TPathMenuItem(Caption(AParts[size_t(i)]));
        // Part 0 gives the empty path that stands for home.
        item->SetPath(PathBarFolderOfPart(AParts, i));
        item->setIcon(folderIcon);
        AMenu.AddItem(item);
    }
}
