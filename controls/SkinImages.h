#pragma once

#include <QImage>
#include <QString>
#include <QStringList>

// The bar skins, drawn by code: each name gives a fixed, deterministic
// picture (24-bit colours, no alpha) of the skin's size. The name is matched
// without regard to case; an unknown name gives a null image.
QImage LoadSkinBitmap(const QString& AResourceName);

// The names of all skins, in upper case as they are stored.
QStringList SkinResourceNames();
