#pragma once

// Fixture files for the mount table: a mountinfo text, a sysfs tree of block
// devices and a by-label folder in a temporary folder, installed as the mount
// table's sources for the lifetime of the object.
#include "core/MountTable.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <initializer_list>
#include <string>
#include <unistd.h>
#include <utility>

class TMountFixtureFiles
{
public:
    TMountFixtureFiles()
    {
        EXPECT_TRUE(FDir.isValid());
        Mkdir("dev-block");
        Mkdir("by-label");
        WriteMountInfo("");
        FPrevious = SetMountSources(Sources());
    }
    ~TMountFixtureFiles() { SetMountSources(FPrevious); }
    TMountFixtureFiles(const TMountFixtureFiles&) = delete;
    TMountFixtureFiles& operator=(const TMountFixtureFiles&) = delete;

    TMountSources Sources() const
    {
        TMountSources s;
        s.MountInfoFile = Path("mountinfo");
        s.SysDevBlockDir = Path("dev-block");
        s.LabelDir = Path("by-label");
        return s;
    }
    std::string Path(const std::string& name) const { return FDir.path().toStdString() + "/" + name; }

    // Replaced in place (same inode), as the kernel's file would be.
    void WriteMountInfo(const std::string& text) { Write("mountinfo", text); }

    // A disk with partitions given as {"major:minor", "name"}.
    void Disk(const std::string& disk, bool removable,
              std::initializer_list<std::pair<std::string, std::string>> partitions)
    {
        Mkdir("devices/" + disk);
        Write("devices/" + disk + "/removable", removable ? "1\n" : "0\n");
        for (const auto& [device, name] : partitions) {
            Mkdir("devices/" + disk + "/" + name);
            Write("devices/" + disk + "/" + name + "/partition", "1\n");
            Link("../devices/" + disk + "/" + name, "dev-block/" + device);
        }
    }
    // A volume label (udev's escaped link name) of a partition.
    void Label(const std::string& udevName, const std::string& partition)
    {
        Link("../../" + partition, "by-label/" + udevName);
    }

private:
    void Write(const std::string& name, const std::string& text)
    {
        QFile file(QString::fromStdString(Path(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text.data(), qint64(text.size()));
    }
    void Mkdir(const std::string& name) { ASSERT_TRUE(QDir().mkpath(QString::fromStdString(Path(name)))); }
    void Link(const std::string& target, const std::string& name)
    {
        ASSERT_EQ(::symlink(target.c_str(), Path(name).c_str()), 0) << name;
    }

    QTemporaryDir FDir;
    TMountSources FPrevious;
};
