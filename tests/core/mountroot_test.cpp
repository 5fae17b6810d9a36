// The one mount-root test of the scanner and the delete: the kernel's
// attribute where it gives one, else the mount table; a device that differs
// from the parent's always counts.
#include "core/MountRoot.h"
#include "core/MountTable.h"

#include <gtest/gtest.h>

#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace {

// Builds a statx with only the mount-root mask and bit and the device numbers set; everything else
// stays zeroed.
struct statx Stat(bool AAttributeKnown, bool AMountRoot, unsigned AMajor, unsigned AMinor)
{
    struct statx st
    {
    };
    st.stx_attributes_mask = AAttributeKnown ? STATX_ATTR_MOUNT_ROOT : 0;
    st.stx_attributes = AMountRoot ? STATX_ATTR_MOUNT_ROOT : 0;
    st.stx_dev_major = AMajor;
    st.stx_dev_minor = AMinor;
    return st;
}

} // namespace

TEST(MountRoot, AttributeThenTableThenDevice)
{
    // Only "/data/bind" is listed, so "/data/x" never matches the table.
    const std::unordered_set<std::string> table{"/data/bind"};
    // Parent device 8:1. Cases with 8,1 share the parent's device and cases with 0,40 differ.
    const uint64_t parent = makedev(8, 1);
    const struct
    {
        const char* Name;
        struct statx Stat;
        const char* Path;
        bool Expected;
    } cases[] = {
        {"attribute says root (bind mount, same device)", Stat(true, true, 8, 1), "/data/x", true},
        {"attribute says no, same device", Stat(true, false, 8, 1), "/data/bind", false},
        {"attribute says no, other device (subvolume)", Stat(true, false, 0, 40), "/data/x", true},
        {"no attribute, in the table (bind mount, same device)", Stat(false, false, 8, 1), "/data/bind", true},
        {"no attribute, not in the table, same device", Stat(false, false, 8, 1), "/data/x", false},
        {"no attribute, not in the table, other device", Stat(false, false, 0, 40), "/data/x", true},
    };
    // In the second case the attribute is known and says no, so the result is false even though
    // the path is in the table. The table is consulted only when the mask lacks the attribute.
    for (const auto& c : cases)
        EXPECT_EQ(IsMountRoot(c.Stat, parent, c.Path, table), c.Expected) << c.Name;
}

TEST(MountRoot, OnTheRealFileSystem)
{
    const std::unordered_set<std::string> none;
    // mkdtemp overwrites the XXXXXX in this buffer, so pattern then holds the created folder's
    // name.
    char pattern[] = "/tmp/quorvex-mountroot-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::string folder = pattern;
    ASSERT_EQ(::mkdir((folder + "/sub").c_str(), 0755), 0);
    struct stat st;
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    // A plain subfolder on the parent's device, and a name that does not exist, both count as not
    // a mount root when the table is empty.
    EXPECT_FALSE(IsMountRootAt(fd, "sub", st.st_dev, folder + "/sub", none));
    EXPECT_FALSE(IsMountRootAt(fd, "missing", st.st_dev, folder + "/missing", none));
    ::close(fd);
    ::rmdir((folder + "/sub").c_str());
    ::rmdir(folder.c_str());
    // "/proc" is a mount of its own inside "/".
    struct stat root;
    ASSERT_EQ(::stat("/", &root), 0);
    // With AT_FDCWD the absolute path is resolved directly, and the kernel or device check must
    // find the "/proc" mount.
    EXPECT_TRUE(IsMountRootAt(AT_FDCWD, "/proc", root.st_dev, "/proc", none));
}
