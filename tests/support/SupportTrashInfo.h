#pragma once

// What a freedesktop trash holds, read from its info folder: for every
// "NAME.trashinfo", the original path of its "Path=" key, percent-decoded to
// bytes, and NAME, the item's entry in the trash's files folder.

#include <QByteArray>

#include <fstream>
#include <map>
#include <string>

#include <dirent.h>

inline std::map<std::string, std::string> TrashedItemsIn(const std::string& AInfoDir)
{
    std::map<std::string, std::string> items;
    DIR* dir = ::opendir(AInfoDir.c_str());
    if (!dir)
        return items;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        const std::string suffix = ".trashinfo";
        if (name.size() <= suffix.size() ||
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
            continue;
        std::ifstream in(AInfoDir + "/" + name);
        std::string line;
        while (std::getline(in, line))
            if (line.rfind("Path=", 0) == 0)
                items[QByteArray::fromPercentEncoding(QByteArray::fromStdString(line.substr(5)))
                          .toStdString()] = name.substr(0, name.size() - suffix.size());
    }
    ::closedir(dir);
    return items;
}
