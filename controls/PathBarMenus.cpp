#include "controls/PathBarMenus.h"

#include "controls/PathBarFolders.h"
#include "controls/PathMenu.h"
#include "controls/ScrollPopup.h"
#include "core/StringUtils.h"

#include <QApplication>
#include <QFile>
#include <QStyle>
#include <algorithm>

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
    std::vector<std::pair<QString, TSubFolderEntry>> shown;
    shown.reserve(AFolders.size());
    for (TSubFolderEntry& folder : AFolders)
        shown.emplace_back(QFile::decodeName(QByteArray::fromStdString(folder.Name)), std::move(folder));
    std::sort(shown.begin(), shown.end(), [](const auto& A, const auto& B) {
        const int order = QString::localeAwareCompare(A.first, B.first);
        return order != 0 ? order < 0 : A.second.Name < B.second.Name;
    });
    const QIcon folderIcon = QApplication::style()->standardIcon(QStyle::SP_DirIcon);
    const QIcon linkIcon = QApplication::style()->standardIcon(QStyle::SP_DirLinkIcon);
    for (const auto& [text, folder] : shown) {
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
