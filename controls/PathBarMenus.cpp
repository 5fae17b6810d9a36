#include "controls/PathBarMenus.h"

#include "controls/PathBarFolders.h"
#include "controls/PathMenu.h"
#include "controls/ScrollPopup.h"
#include "core/StringUtils.h"

#include <QApplication>
#include <QStyle>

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
    const QIcon folderIcon = QApplication::style()->standardIcon(QStyle::SP_DirIcon);
    const QIcon linkIcon = QApplication::style()->standardIcon(QStyle::SP_DirLinkIcon);
    for (const TSubFolderEntry& folder : AFolders) {
        auto* item = new TPathMenuItem(Caption(folder.Name));
        item->SetPath(JoinPath(AFolder, folder.Name));
        item->SetIsLink(folder.IsLink);
        item->setIcon(folder.IsLink ? linkIcon : folderIcon);
        AMenu.AddItem(item);
    }
}

void AddHiddenPartMenuItems(TScrollPopupMenu& AMenu, const std::vector<std::string>& AParts, int AOffset)
{
    const QIcon folderIcon = QApplication::style()->standardIcon(QStyle::SP_DirIcon);
    for (int i = 0; i < AOffset && i < int(AParts.size()); ++i) {
        auto* item = new TPathMenuItem(Caption(AParts[size_t(i)]));
        item->SetPath(PathBarFolderOfPart(AParts, i));
        item->setIcon(folderIcon);
        AMenu.AddItem(item);
    }
}
