// Feeds arbitrary bytes to the catalogue check; a catalogue that passes is
// then loaded by glibc and looked up, which must neither crash nor hang.
#include "core/MoCatalogueCheck.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdint>
#include <cstdlib>
#include <libintl.h>

extern "C" int _nl_msg_cat_cntr;

namespace {

// A private locale folder with one catalogue per run; glibc caches a loaded
// catalogue by path, so each accepted input gets a new language folder.
struct TFuzzLocale
{
    TFuzzLocale()
    {
        bindtextdomain("fuzz", QFile::encodeName(Dir.path()).constData());
        bind_textdomain_codeset("fuzz", "UTF-8");
    }
    QTemporaryDir Dir;
    unsigned Next = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static TFuzzLocale locale;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    if (!CheckMoCatalogue(bytes).empty())
        return 0;
    // Language names "xa" .. "xz" repeat; a new folder name each time keeps
    // glibc from answering from an earlier input.
    const QString code = QStringLiteral("x%1").arg(locale.Next++);
    const QString folder = locale.Dir.path() + QLatin1Char('/') + code + QStringLiteral("/LC_MESSAGES");
    QDir().mkpath(folder);
    QFile file(folder + QStringLiteral("/fuzz.mo"));
    if (!file.open(QIODevice::WriteOnly))
        return 0;
    file.write(bytes.data(), qint64(bytes.size()));
    file.close();
    setenv("LANGUAGE", code.toLatin1().constData(), 1);
    ++_nl_msg_cat_cntr;
    for (const char* msgid : {"", "Error", "a", "Cannot write file \"%1\". %2"})
        (void)dgettext("fuzz", msgid);
    (void)dngettext("fuzz", "one", "many", 3);
    QFile::remove(folder + QStringLiteral("/fuzz.mo"));
    return 0;
}
