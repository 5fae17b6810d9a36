// File dialogs list a folder without opening its files.
#include "shell/SafeFileDialog.h"

#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <string>
#include <sys/inotify.h>
#include <unistd.h>
#include <vector>

namespace {

// The names of the files in a folder that were opened since the watch began.
class TOpenWatch
{
public:
    // A non-blocking inotify instance watching the folder for opens and reads. The events name the
    // entries inside the folder.
    explicit TOpenWatch(const QString& Folder) : FFd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        // The watch is only added when the instance was created. Otherwise FWatch stays -1 and
        // Valid() is false.
        if (FFd >= 0)
            FWatch = ::inotify_add_watch(FFd, QFile::encodeName(Folder).constData(), IN_OPEN | IN_ACCESS);
    }
    ~TOpenWatch()
    {
        if (FFd >= 0)
            ::close(FFd);
    }
    // Copying is deleted because the destructor closes FFd, and two copies would close it twice.
    TOpenWatch(const TOpenWatch&) = delete;
    TOpenWatch& operator=(const TOpenWatch&) = delete;
    bool Valid() const { return FFd >= 0 && FWatch >= 0; }

    // Drains the queued events until read() returns 0 or fails, which on a non-blocking descriptor
    // means the queue is empty. Each record is a header followed by len bytes of name.
    std::vector<std::string> OpenedFiles()
    {
        std::vector<std::string> names;
        // The buffer is aligned for inotify_event so the header can be read in place.
        alignas(inotify_event) char buffer[4096];
        for (;;) {
            const ssize_t length = ::read(FFd, buffer, sizeof buffer);
            if (length <= 0)
                return names;
            for (ssize_t pos = 0; pos < length;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + pos);
                // Events about the folder itself carry no name (len 0) and are skipped, as are
                // events on sub-folders. A name opened twice appears twice.
                if (event->len > 0 && !(event->mask & IN_ISDIR))
                    names.emplace_back(event->name);
                pos += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
    }

private:
    int FFd;
    int FWatch = -1;
};

void WriteFile(const QString& Name, const QByteArray& Bytes)
{
    QFile file(Name);
    // An ASSERT inside a void helper only returns from the helper, so the test itself continues.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(Bytes);
}

// A PNG picture under a name without extension: only its contents tell.
const QByteArray PngBytes = QByteArray::fromHex("89504e470d0a1a0a0000000d49484452");

TEST(SafeFileDialog, ListsAFolderWithoutReadingItsFiles)
{
    QTemporaryDir dir;
    WriteFile(dir.filePath(QStringLiteral("picture")), PngBytes);
    WriteFile(dir.filePath(QStringLiteral("notes.txt")), "text");
    // The watch starts after both files are written, so writing them is not counted.
    TOpenWatch watch(dir.path());
    ASSERT_TRUE(watch.Valid());

    QFileDialog dialog(nullptr, QString(), dir.path());
    MakeFileDialogSafe(dialog);
    EXPECT_TRUE(dialog.testOption(QFileDialog::DontUseNativeDialog));
    EXPECT_NE(dynamic_cast<const TNameOnlyIconProvider*>(dialog.iconProvider()), nullptr);
    auto* model = dialog.findChild<QFileSystemModel*>();
    ASSERT_NE(model, nullptr);
    // The listing has reached the dialog once both files have a type.
    const auto typeOf = [&](const char* Name) {
        return model->type(model->index(dir.filePath(QString::fromLatin1(Name))));
    };
    // Waits up to 20000 ms, because a type stays empty until the model has read that entry.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !typeOf("picture").isEmpty() && !typeOf("notes.txt").isEmpty(); }, 20000));
    // Icons are asked for as the view paints them.
    (void)model->data(model->index(dir.filePath(QStringLiteral("picture"))), Qt::DecorationRole);
    QCoreApplication::processEvents();
    EXPECT_FALSE(typeOf("picture").contains(QStringLiteral("PNG"))) << typeOf("picture").toStdString();
    EXPECT_TRUE(typeOf("notes.txt").contains(QStringLiteral("text"), Qt::CaseInsensitive))
        << typeOf("notes.txt").toStdString();
    // No file in the folder may have been opened or read while it was listed and typed.
    EXPECT_EQ(watch.OpenedFiles(), std::vector<std::string>{});
}

TEST(SafeFileDialog, TypesAndIconsGoByTheNameAlone)
{
    QTemporaryDir dir;
    WriteFile(dir.filePath(QStringLiteral("picture")), PngBytes);
    WriteFile(dir.filePath(QStringLiteral("picture.png")), "not a picture");
    const TNameOnlyIconProvider provider;
    // What the name says wins over what the bytes say.
    EXPECT_TRUE(provider.type(QFileInfo(dir.filePath(QStringLiteral("picture.png"))))
                    .contains(QStringLiteral("PNG")));
    EXPECT_FALSE(
        provider.type(QFileInfo(dir.filePath(QStringLiteral("picture")))).contains(QStringLiteral("PNG")));
    EXPECT_FALSE(provider.icon(QFileInfo(dir.path())).isNull());
    EXPECT_FALSE(provider.icon(QFileInfo(dir.filePath(QStringLiteral("picture")))).isNull());
    EXPECT_EQ(provider.type(QFileInfo(dir.path())), QFileIconProvider().type(QFileInfo(dir.path())));
}

} // namespace
