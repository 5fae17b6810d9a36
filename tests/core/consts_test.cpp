#include "core/GnuGettext.h"
#include "core/QxConsts.h"
#include "tests/support/SupportMoCatalogue.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <clocale>
#include <gtest/gtest.h>
#include <libintl.h>

extern "C" int _nl_msg_cat_cntr;

// The caption is looked up once: a language switched on later does not
// change it, although the translation function follows the new language.
TEST(QxConsts, LocalDrivesCaptionKeepsTheFirstText)
{
    ASSERT_EQ(LocalDrivesCaption(), "Local Drives");

    QTemporaryDir dir;
    ASSERT_TRUE(CompileCatalogue(dir.path(), "de", {{"Local Drives", "Lokale Laufwerke"}}));

    const QByteArray folder = QFile::encodeName(dir.path());
    bindtextdomain(TextDomainName, folder.constData());
    bind_textdomain_codeset(TextDomainName, "UTF-8");
    setlocale(LC_MESSAGES, "C.UTF-8");
    qputenv("LANGUAGE", "de");
    ++_nl_msg_cat_cntr;

    EXPECT_EQ(_("Local Drives"), "Lokale Laufwerke");
    EXPECT_EQ(LocalDrivesCaption(), "Local Drives");
    qunsetenv("LANGUAGE");
    ++_nl_msg_cat_cntr;
}
