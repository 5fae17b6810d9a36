#pragma once

// How folders of a Linux file system map onto the path bar: the home label
// first, then the root "/" as its own part, then one part per folder name.
// Paths are bytes, exactly as the file system names them.

#include <QString>
#include <string>
#include <vector>

// The label of the first part, which stands for the home view (translated;
// GUI thread only).
QString PathBarHomeLabel();

// The parts the bar shows for AFolder (an absolute path): AHomeLabel, "/",
// then the names. An empty folder gives the home label alone.
std::vector<std::string> PathBarPartsOfFolder(const std::string& AFolder, const QString& AHomeLabel);

// The folder a part stands for, from its index: "" for the home label (0),
// "/" for the root (1), else "/" and the names up to that part. "" for an
// index outside the parts.
std::string PathBarFolderOfPart(const std::vector<std::string>& AParts, int AIndex);
