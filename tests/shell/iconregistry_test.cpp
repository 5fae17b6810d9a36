#include "shell/IconRegistry.h"
#include "shell/ShellUtils.h"
#include "tests/support/SupportIconTheme.h"

#include <QFileIconProvider>
#include <QImage>

#include <gtest/gtest.h>

#include <set>

namespace {

class IconRegistryTest : public testing::Test
{
protected:
    static void SetUpTestSuite() { UseAdwaitaIconTheme(); }
};

} // namespace

// Icons follow from the name alone: names with the same type share an index
// whatever their case or folder, and none of these files exists.
TEST_F(IconRegistryTest, NamesOfOneTypeShareAnIndex)
{
    struct Case
    {
        const char* A;
        const char* B;
        bool Same;
    };
    const Case cases[] = {
        {"a.txt", "B.TXT", true},
        {"a.txt", "/no/such/folder/notes.txt", true},
        {"photo.png", "SHOT.PNG", true},
        {"a.txt", "a.png", false},
        {"a.tar.gz", "b.tgz", true},
        {"a.txt", "a.pdf", false},
        {"a.txt", "not-utf8-\xff.txt", true},
    };
    for (const Case& c : cases) {
        const int a = GetShellIconIndex(c.A);
        const int b = GetShellIconIndex(c.B);
        ASSERT_GE(a, 0) << c.A;
        ASSERT_GE(b, 0) << c.B;
        EXPECT_EQ(a == b, c.Same) << c.A << " / " << c.B;
    }
}

// An empty path and a name of no known type give the unknown-type icon, which
// is neither the text nor the folder icon.
TEST_F(IconRegistryTest, EmptyAndUnknownNamesGiveTheUnknownIcon)
{
    const int unknown = GetUnknownIconIndex();
    ASSERT_GE(unknown, 0);
    EXPECT_EQ(GetShellIconIndex(""), unknown);
    EXPECT_EQ(GetShellIconIndex("/tmp/no-extension-here"), unknown);
    EXPECT_EQ(GetShellIconIndex("x.qzqzqz"), unknown);
    EXPECT_NE(GetShellIconIndex("a.txt"), unknown);
    EXPECT_NE(GetFolderIconIndex(false), unknown);
}

// Folders, drives and places get icons of their own.
TEST_F(IconRegistryTest, FoldersDrivesAndPlacesHaveTheirOwnIcons)
{
    const int icons[] = {GetFolderIconIndex(false),
                         GetFolderIconIndex(true),
                         GetDriveIconIndex(dtFixed),
                         GetDriveIconIndex(dtRemovable),
                         GetDriveIconIndex(dtRemote),
                         GetDriveIconIndex(dtCDROM),
                         GetComputerIconIndex(),
                         GetHomeFolderIconIndex(),
                         GetSpecialFolderIconIndex(CSIDL_PERSONAL),
                         GetSpecialFolderIconIndex(CSIDL_MYPICTURES),
                         GetSpecialFolderIconIndex(CSIDL_MYMUSIC),
                         GetSpecialFolderIconIndex(CSIDL_MYVIDEO),
                         GetSpecialFolderIconIndex(CSIDL_DESKTOP),
                         GetUnknownIconIndex()};
    std::set<int> distinct;
    for (int icon : icons) {
        EXPECT_GE(icon, 0);
        distinct.insert(icon);
    }
    EXPECT_EQ(distinct.size(), std::size(icons));
    EXPECT_EQ(IconRegistry().Spec(GetSpecialFolderIconIndex(CSIDL_PERSONAL)).Name, "folder-documents");
    EXPECT_EQ(IconRegistry().Spec(GetDriveIconIndex(dtCDROM)).Name, "media-optical");
    EXPECT_EQ(GetSpecialFolderIconIndex(CSIDL_NETHOOD), -1);
    EXPECT_EQ(GetDriveIconIndex(dtRAMDisk), GetDriveIconIndex(dtFixed));
}

// Registration: one index per name, the first spec kept, nothing once full;
// the capacity never passes the 16-bit range.
TEST(IconRegistry, IndexesAreStableAndBounded)
{
    TIconRegistry registry(3);
    const int a = registry.Register({"a", "", QAbstractFileIconProvider::File});
    const int b = registry.Register({"b", "", QAbstractFileIconProvider::File});
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 1);
    EXPECT_EQ(registry.Register({"a", "other", QAbstractFileIconProvider::Folder}), a);
    EXPECT_EQ(registry.Spec(a).GenericName, "");
    EXPECT_EQ(registry.Register({"c", "", QAbstractFileIconProvider::File}), 2);
    EXPECT_EQ(registry.Register({"d", "", QAbstractFileIconProvider::File}), -1);
    EXPECT_EQ(registry.IndexOf("d"), -1);
    EXPECT_EQ(registry.IndexOf("b"), b);
    EXPECT_EQ(registry.Count(), 3);
    EXPECT_TRUE(registry.Spec(3).Name.isEmpty());
    EXPECT_TRUE(registry.Spec(-1).Name.isEmpty());

    EXPECT_EQ(TIconRegistry(100000).Capacity(), 32767);
    EXPECT_EQ(IconRegistry().Capacity(), 32767);
}

// A type without an icon name (no MIME database) still gets a picture: the
// generic name's, else the provider's generic file icon. Such specs share an
// entry per generic name and kind, apart from every named entry.
TEST_F(IconRegistryTest, AnEmptyNameGetsTheGenericFileIcon)
{
    TIconRegistry registry;
    const int file = registry.Register({"", "", QAbstractFileIconProvider::File});
    ASSERT_GE(file, 0);
    EXPECT_EQ(registry.Register({"", "", QAbstractFileIconProvider::File}), file);
    const int folder = registry.Register({"", "", QAbstractFileIconProvider::Folder});
    const int generic = registry.Register({"", "text-x-generic", QAbstractFileIconProvider::Folder});
    const int named = registry.Register({"text-x-generic", "", QAbstractFileIconProvider::File});
    EXPECT_EQ(std::set<int>({file, folder, generic, named}).size(), 4u);
    EXPECT_EQ(registry.Count(), 4);

    const QImage provided =
        QFileIconProvider().icon(QAbstractFileIconProvider::File).pixmap(16, 16).toImage();
    ASSERT_FALSE(provided.isNull());
    EXPECT_EQ(registry.Pixmap(file, 16).toImage(), provided);
    EXPECT_EQ(registry.Pixmap(generic, 16).toImage(),
              QIcon::fromTheme("text-x-generic").pixmap(16, 16).toImage());
    EXPECT_FALSE(registry.Pixmap(folder, 16).isNull());
}

// An index turns into the theme's icon by name, then by the generic name,
// then into the platform's picture for the kind; unknown indexes give none.
TEST_F(IconRegistryTest, IconsComeFromTheThemeThenTheGenericNameThenTheProvider)
{
    TIconRegistry registry;
    const int byName = registry.Register({"folder", "", QAbstractFileIconProvider::File});
    const int byGeneric =
        registry.Register({"no-such-icon-quorvex", "text-x-generic", QAbstractFileIconProvider::Folder});
    const int byProvider =
        registry.Register({"no-such-icon-quorvex-2", "no-such-either", QAbstractFileIconProvider::Folder});
    const QImage folder = QIcon::fromTheme("folder").pixmap(16, 16).toImage();
    const QImage text = QIcon::fromTheme("text-x-generic").pixmap(16, 16).toImage();
    ASSERT_FALSE(folder.isNull()) << "the Adwaita theme is not installed";
    ASSERT_NE(folder, text);
    EXPECT_EQ(registry.Pixmap(byName, 16).toImage(), folder);
    EXPECT_EQ(registry.Pixmap(byGeneric, 16).toImage(), text);
    const QPixmap provided = registry.Pixmap(byProvider, 16);
    EXPECT_FALSE(provided.isNull());
    EXPECT_NE(provided.toImage(), text);
    EXPECT_TRUE(registry.Icon(99).isNull());
    EXPECT_TRUE(registry.Pixmap(-1, 16).isNull());
}

// The system image lists are views of one registry at 16, 32 and 48 pixels.
TEST_F(IconRegistryTest, SystemImageListsAreSizedViewsOfTheRegistry)
{
    struct Case
    {
        int ImageSize;
        int Pixels;
    };
    const int folder = GetFolderIconIndex(false);
    for (const Case c : {Case{SHIL_SMALL, 16}, Case{SHIL_LARGE, 32}, Case{SHIL_EXTRALARGE, 48}}) {
        const TSystemImageList* list = GetSystemImageList(c.ImageSize);
        ASSERT_NE(list, nullptr) << c.ImageSize;
        EXPECT_EQ(list->Size(), c.Pixels);
        EXPECT_EQ(list->Count(), IconRegistry().Count());
        const QPixmap pixmap = list->Pixmap(folder, 2.0);
        EXPECT_EQ(pixmap.deviceIndependentSize().toSize(), QSize(c.Pixels, c.Pixels));
        EXPECT_EQ(pixmap.toImage(), IconRegistry().Pixmap(folder, c.Pixels, 2.0).toImage());
    }
    EXPECT_EQ(GetSystemImageList(7), nullptr);
    EXPECT_EQ(GetSystemImageList(-1), nullptr);
}
