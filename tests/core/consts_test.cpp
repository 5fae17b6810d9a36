#include "core/GnuGettext.h"
#include "core/QxConsts.h"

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
    const QString messages = dir.path() + "/de/LC_MESSAGES";
    ASSERT_TRUE(QDir().mkpath(messages));
    QFile po(dir.path() + "/de.po");
    ASSERT_TRUE(po.open(QIODevice::WriteOnly));
    po.write("msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n\n"
             "msgid \"Local Drives\"\nmsgstr \"Lokale Laufwerke\"\n");
    po.close();
    QProcess msgfmt;
    msgfmt.start("msgfmt", {"-o", messages + "/default.mo", po.fileName()});
    ASSERT_TRUE(msgfmt.waitForFinished(30000));
    ASSERT_EQ(msgfmt.exitCode(), 0);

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
