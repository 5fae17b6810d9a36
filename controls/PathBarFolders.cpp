/*
 * Builds the path bar parts of a folder and maps a part index back to its folder. Parts 0 and 1
 * are the home label and the root, so folder names start at index 2.
 */
#include "controls/PathBarFolders.h"

#include "core/GnuGettext.h"

namespace {

std::vector<std::string> SplitComponents(const std::string& APath)
{
    std::vector<std::string> names;
    size_t start = 0;
    // The loop runs to size() inclusive so the last name is flushed; empty runs are skipped, so
    // "/usr//lib/" gives usr and lib.
    for (size_t i = 0; i <= APath.size(); ++i)
        if (i == APath.size() || APath[i] == '/') {
            if (i > start)
                names.push_back(APath.substr(start, i - start));
            start = i + 1;
        }
    return names;
}

} // namespace

QString PathBarHomeLabel()
{
    return _("Home");
}

std::vector<std::string> PathBarPartsOfFolder(const std::string& AFolder, const QString& AHomeLabel)
{
    // The label is stored in the same std::string form as the names.
    std::vector<std::string> parts{AHomeLabel.toStdString()};
    if (AFolder.empty())
        return parts;
    parts.push_back("/");
    for (std::string& name : SplitComponents(AFolder))
        parts.push_back(std::move(name));
    return parts;
}

std::string PathBarFolderOfPart(const std::vector<std::string>& AParts, int AIndex)
{
    if (AIndex < 1 || AIndex >= int(AParts.size()))
        return {};
    std::string folder = "/";
    // With [Home, /, usr, lib], index 3 gives "/usr/lib" and index 1 leaves just "/".
    for (int i = 2; i <= AIndex; ++i) {
        if (i > 2)
            folder += '/';
        folder += AParts[size_t(i)];
    }
    return folder;
}
