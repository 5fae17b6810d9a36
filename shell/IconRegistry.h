#pragma once

// The program's own icon list: every icon the program shows by index (files
// by type, folders, drives, places) is an entry here, addressed by a stable
// integer below 32768 (node caches keep it in 16 bits).
//
// Threads: Register/IndexOf/Spec/Count may be called from any thread; they
// take one short lock. Only the GUI thread turns an index into a QIcon or a
// pixmap (Icon, Pixmap, the image-list views): QIcon and the icon theme are
// not thread-safe. Worker threads deal in names and indexes only.

#include <QAbstractFileIconProvider>
#include <QIcon>
#include <QPixmap>
#include <QString>

#include <mutex>
#include <unordered_map>
#include <vector>

// What an index stands for: a theme icon name, the generic icon name to try
// next (a MIME type's generic icon), and the kind of picture the platform's
// file-icon provider gives when the theme has neither.
struct TIconSpec
{
    QString Name;
    QString GenericName;
    QAbstractFileIconProvider::IconType Fallback = QAbstractFileIconProvider::File;
};

class TIconRegistry
{
public:
    // Indexes 0 .. ACapacity-1; the default fills the whole 16-bit range.
    explicit TIconRegistry(int ACapacity = MaxCapacity);
    TIconRegistry(const TIconRegistry&) = delete;
    TIconRegistry& operator=(const TIconRegistry&) = delete;

    static constexpr int MaxCapacity = 32767;

    // Any thread. The index of the entry named ASpec.Name, added with ASpec
    // when new (a later registration of the same name keeps the first spec).
    // A spec with an empty name shares one entry with every other such spec
    // of the same generic name and fallback kind: its picture is the generic
    // name's, else the file-icon provider's (the generic file icon for File).
    // -1 when the registry is full.
    int Register(const TIconSpec& ASpec);
    // Any thread. Index of a known name, -1 when unknown.
    int IndexOf(const QString& AName) const;
    // Any thread. The spec of an index; an empty spec for an unknown index.
    TIconSpec Spec(int AIndex) const;
    int Count() const;
    int Capacity() const { return FCapacity; }

    // GUI thread. The icon of an index: the theme's icon by name, then by the
    // generic name, then the file-icon provider's picture. A null icon for an
    // unknown index. Resolved once and cached.
    QIcon Icon(int AIndex);
    // GUI thread. The icon at ASize x ASize device-independent pixels.
    QPixmap Pixmap(int AIndex, int ASize, qreal ADevicePixelRatio = 1.0);
    // GUI thread. Forgets resolved icons (after the icon theme changed).
    void ClearIconCache();

private:
    const int FCapacity;
    mutable std::mutex FLock;
    std::vector<TIconSpec> FSpecs;
    std::unordered_map<QString, int> FIndexes;
    // GUI thread only.
    std::vector<QIcon> FIconCache;
};

// The program's registry, created on first use (any thread).
TIconRegistry& IconRegistry();

// A view of the registry at one size: the system image lists of 16, 32 and
// 48 pixels share every index. GUI thread only.
class TSystemImageList
{
public:
    TSystemImageList(TIconRegistry& ARegistry, int ASize) : FRegistry(ARegistry), FSize(ASize) {}
    int Size() const { return FSize; }
    int Count() const { return FRegistry.Count(); }
    QIcon Icon(int AIndex) const { return FRegistry.Icon(AIndex); }
    QPixmap Pixmap(int AIndex, qreal ADevicePixelRatio = 1.0) const
    {
        return FRegistry.Pixmap(AIndex, FSize, ADevicePixelRatio);
    }

private:
    TIconRegistry& FRegistry;
    int FSize;
};

// Image-list sizes by their classic numbers.
enum TSystemImageListSize : int
{
    SHIL_LARGE = 0,     // 32 px
    SHIL_SMALL = 1,     // 16 px
    SHIL_EXTRALARGE = 2 // 48 px
};

// The program registry's view of the given size; nullptr for a size that has
// none. GUI thread.
const TSystemImageList* GetSystemImageList(int AImageSize);
