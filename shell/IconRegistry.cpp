/*
 * Maps icon specs to stable integer indexes and turns those indexes into icons. Register, IndexOf,
 * Spec and Count share FSpecs and FIndexes under FLock, so workers can register names while the
 * GUI thread reads them. Icon resolves a spec to a QIcon only on the GUI thread and caches it per
 * index in FIconCache, which no lock guards. GetSystemImageList hands out three fixed-size views
 * that all read the one registry of the program.
 */
#include "shell/IconRegistry.h"

#include <QCoreApplication>
#include <QFileIconProvider>
#include <QThread>

#include <algorithm>

// E.g. 40000 becomes 32767, and a negative capacity becomes 0, so every Register returns -1.
TIconRegistry::TIconRegistry(int ACapacity) : FCapacity(std::clamp(ACapacity, 0, MaxCapacity)) {}

namespace {

// A spec without a theme name (a file type the MIME database does not know,
// or no MIME database at all) still gets a picture: its generic name, else
// the provider's picture of its kind. Such specs share one entry per kind and
// generic name, under a key that is never a theme name.
TIconSpec WithThemelessKey(const TIconSpec& ASpec)
{
    TIconSpec spec = ASpec;
    // The key begins with ':', which Icon uses to skip the theme lookup by Name; two specs with
    // the same fallback kind and generic name get the same key and so one index.
    spec.Name = QStringLiteral(":kind%1:%2").arg(int(ASpec.Fallback)).arg(ASpec.GenericName);
    return spec;
}

} // namespace

int TIconRegistry::Register(const TIconSpec& ASpec)
{
    // An existing name returns its first index and the new spec is dropped.
    const TIconSpec spec = ASpec.Name.isEmpty() ? WithThemelessKey(ASpec) : ASpec;
    std::lock_guard guard(FLock);
    const auto found = FIndexes.find(spec.Name);
    if (found != FIndexes.end())
        return found->second;
    // Entries are only appended, never removed, so an index stays valid for the registry's
    // lifetime.
    if (static_cast<int>(FSpecs.size()) >= FCapacity)
        return -1;
    const int index = static_cast<int>(FSpecs.size());
    FSpecs.push_back(spec);
    FIndexes.emplace(spec.Name, index);
    return index;
}

int TIconRegistry::IndexOf(const QString& AName) const
{
    std::lock_guard guard(FLock);
    const auto found = FIndexes.find(AName);
    return found == FIndexes.end() ? -1 : found->second;
}

TIconSpec TIconRegistry::Spec(int AIndex) const
{
    std::lock_guard guard(FLock);
    if (AIndex < 0 || AIndex >= static_cast<int>(FSpecs.size()))
        return {};
    return FSpecs[static_cast<size_t>(AIndex)];
}

int TIconRegistry::Count() const
{
    std::lock_guard guard(FLock);
    return static_cast<int>(FSpecs.size());
}

QIcon TIconRegistry::Icon(int AIndex)
{
    Q_ASSERT(QCoreApplication::instance() &&
             QThread::currentThread() == QCoreApplication::instance()->thread());
    // Because entries are only appended, an index below Count stays valid for the Spec call that
    // follows outside this lock.
    if (AIndex < 0 || AIndex >= Count())
        return {};
    const auto slot = static_cast<size_t>(AIndex);
    // The cache grows on demand up to the highest index asked for; a null entry counts as
    // unresolved, so an icon that resolves to null is looked up again on each call.
    if (slot < FIconCache.size() && !FIconCache[slot].isNull())
        return FIconCache[slot];
    const TIconSpec spec = Spec(AIndex);
    QIcon icon;
    if (!spec.Name.startsWith(u':') && QIcon::hasThemeIcon(spec.Name))
        icon = QIcon::fromTheme(spec.Name);
    else if (!spec.GenericName.isEmpty() && QIcon::hasThemeIcon(spec.GenericName))
        icon = QIcon::fromTheme(spec.GenericName);
    else
        icon = QFileIconProvider().icon(spec.Fallback);
    if (slot >= FIconCache.size())
        FIconCache.resize(slot + 1);
    FIconCache[slot] = icon;
    return icon;
}

QPixmap TIconRegistry::Pixmap(int AIndex, int ASize, qreal ADevicePixelRatio)
{
    const QIcon icon = Icon(AIndex);
    if (icon.isNull())
        return {};
    return icon.pixmap(QSize(ASize, ASize), ADevicePixelRatio);
}

void TIconRegistry::ClearIconCache()
{
    FIconCache.clear();
}

TIconRegistry& IconRegistry()
{
    static TIconRegistry registry;
    return registry;
}

const TSystemImageList* GetSystemImageList(int AImageSize)
{
    // Built on the first call and shared afterward; any size number other than the three gives
    // nullptr.
    static const TSystemImageList small(IconRegistry(), 16);
    static const TSystemImageList large(IconRegistry(), 32);
    static const TSystemImageList extraLarge(IconRegistry(), 48);
    switch (AImageSize) {
    case SHIL_SMALL:
        return &small;
    case SHIL_LARGE:
        return &large;
    case SHIL_EXTRALARGE:
        return &extraLarge;
    default:
        return nullptr;
    }
}
