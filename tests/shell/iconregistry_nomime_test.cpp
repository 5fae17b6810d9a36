// File icons on a system without a MIME database: every file type is then
// unknown and has no icon name, and still shows the generic file icon.
#include "shell/IconRegistry.h"
#include "shell/ShellUtils.h"

#include <QFileIconProvider>
#include <QImage>
#include <QMimeDatabase>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The MIME database is read on its first use, from the XDG data folders:
// they are empty here before anything in this program asks for a type.
TEST(IconRegistryWithoutMimeDatabase, EveryFileGetsTheGenericFileIcon)
{
    QTemporaryDir empty;
    ASSERT_TRUE(empty.isValid());
    qputenv("XDG_DATA_DIRS", empty.path().toLocal8Bit());
    qputenv("XDG_DATA_HOME", empty.path().toLocal8Bit());
    if (QMimeDatabase().mimeTypeForName(QStringLiteral("text/plain")).isValid())
        GTEST_SKIP() << "Qt carries a MIME database of its own";

    const int unknown = GetUnknownIconIndex();
    ASSERT_GE(unknown, 0);
    for (const char* name : {"a.txt", "photo.png", "", "/no/such/folder/x.qzqzqz"})
        EXPECT_EQ(GetShellIconIndex(name), unknown) << name;
    const QImage provided =
        QFileIconProvider().icon(QAbstractFileIconProvider::File).pixmap(16, 16).toImage();
    ASSERT_FALSE(provided.isNull());
    EXPECT_EQ(IconRegistry().Pixmap(unknown, 16).toImage(), provided);
}

} // namespace
