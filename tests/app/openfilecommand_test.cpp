// The open command: files only, a warning before a system file.
#include "app/OpenFileCommand.h"
#include "core/TreeTypes.h"
#include "tests/support/SupportDebugCapture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

TEST(OpenFileCommand, SystemFilesAskFirstAndOnlyFilesOpen)
{
    // FreeNodeTree frees the whole tree when root leaves scope. Root's name becomes the path
    // prefix of every child.
    std::unique_ptr<TRootDirNode, void (*)(TFileSystemNode*)> root(new TRootDirNode(), FreeNodeTree);
    root->SetName("/data");
    auto addFile = [&](const std::string& AName, uint16_t AAttributes) {
        auto* file = TFileSystemNode::CreateNamed<TFileNode>(AName);
        file->SetAttributes(AAttributes);
        root->AddChildNode(file);
        return file;
    };
    TDirNode* folder = root->AddChildDir();
    folder->SetName("folder");
    // A warning follows either a .sys extension in any letter case or the system attribute; ".sys"
    // inside the name, as in notes.sys.txt, does not count.
    const struct
    {
        TFileSystemNode* Node;
        bool Warns;
    } cases[] = {
        {addFile("driver.SYS", 0), true},
        {addFile("plain.txt", FILE_ATTRIBUTE_SYSTEM), true},
        {addFile("notes.sys.txt", 0), false},
        {addFile("readme", 0), false},
    };
    // Each case runs first with the question declined, then accepted.
    for (const bool yes : {false, true}) {
        for (const auto& c : cases) {
            std::vector<QString> warnings;
            std::vector<std::string> opened;
            // The first callback answers the warning with yes. The second records the path and
            // reports success at once.
            TOpenFileCommand command(
                [&](const QString& AMessage) {
                    warnings.push_back(AMessage);
                    return yes;
                },
                [&](const std::string& APath, const std::function<void(bool)>& AOnDone) {
                    opened.push_back(APath);
                    AOnDone(true);
                    return true;
                });
            const std::string name = c.Node->Name();
            // Execute returns true only when the file reached the opener: it did not warn, or the
            // warning was accepted.
            EXPECT_EQ(command.Execute(c.Node), !c.Warns || yes) << name;
            ASSERT_EQ(warnings.size(), c.Warns ? 1u : 0u) << name;
            if (c.Warns) {
                // The name sits between U+2066 and U+2069, so its letters cannot reorder the
                // surrounding sentence.
                EXPECT_EQ(warnings[0],
                          QStringLiteral("You are trying to open a system file (%1). Are you sure you "
                                         "want to continue?")
                              .arg(QChar(0x2066) + QString::fromStdString(name) + QChar(0x2069)));
            }
            EXPECT_EQ(opened.size(), !c.Warns || yes ? 1u : 0u) << name;
            if (!opened.empty()) {
                EXPECT_EQ(opened[0], "/data/" + name);
            }
        }
    }
    TOpenFileCommand command([](const QString&) { return true; },
                             [](const std::string&, const std::function<void(bool)>&) { return true; });
    // A folder is neither enabled nor opened, and a null node also gives false.
    EXPECT_FALSE(TOpenFileCommand::Enabled(folder));
    EXPECT_FALSE(command.Execute(folder));
    EXPECT_FALSE(command.Execute(nullptr));
}

// The opener answers later: the "opened" line follows a launch only, and an
// open the opener refuses (the file is being opened already) starts nothing.
TEST(OpenFileCommand, TheOpenedLineFollowsTheLaunchWhenItComes)
{
    std::unique_ptr<TRootDirNode, void (*)(TFileSystemNode*)> root(new TRootDirNode(), FreeNodeTree);
    root->SetName("/data");
    auto* file = TFileSystemNode::CreateNamed<TFileNode>("notes.txt");
    root->AddChildNode(file);
    for (const bool launched : {false, true}) {
        std::function<void(bool)> finish;
        bool accept = true;
        TOpenFileCommand command([](const QString&) { return true; },
                                 [&](const std::string&, std::function<void(bool)> AOnDone) {
                                     if (!accept)
                                         return false;
                                     finish = std::move(AOnDone);
                                     return true;
                                 });
        DebugCapture log;
        EXPECT_TRUE(command.Execute(file));
        // The "open" line is logged when Execute hands the file over, before the opener has
        // answered.
        EXPECT_EQ(log.CountLinesWith({"DEBUG", "open notes.txt"}), 1);
        EXPECT_EQ(log.CountLinesWith({"notes.txt opened"}), 0);
        ASSERT_TRUE(finish);
        // Only a successful launch adds the "opened" line.
        finish(launched);
        EXPECT_EQ(log.CountLinesWith({"DEBUG", "notes.txt opened"}), launched ? 1 : 0);
        // The opener now refuses, so Execute reports false.
        accept = false;
        EXPECT_FALSE(command.Execute(file));
    }
}

// A system file whose name would reverse the warning's text: the warning
// shows the formatting character as a mark, the name set apart.
TEST(OpenFileCommand, TheWarningShowsANameThatReversesText)
{
    std::unique_ptr<TRootDirNode, void (*)(TFileSystemNode*)> root(new TRootDirNode(), FreeNodeTree);
    root->SetName("/data");
    // The name begins with U+202E, which reverses the text that follows it. Its .sys ending makes
    // the command warn.
    auto* file = TFileSystemNode::CreateNamed<TFileNode>("\u202Etxt.sys");
    root->AddChildNode(file);
    std::vector<QString> warnings;
    TOpenFileCommand command(
        [&](const QString& AMessage) {
            warnings.push_back(AMessage);
            // The warning is declined, so Execute returns false and nothing opens.
            return false;
        },
        [](const std::string&, const std::function<void(bool)>&) { return true; });
    EXPECT_FALSE(command.Execute(file));
    ASSERT_EQ(warnings.size(), 1u);
    // U+FFFD stands in for the override character, and the isolate marks enclose the name.
    EXPECT_EQ(warnings[0], QStringLiteral("You are trying to open a system file (\u2066\uFFFDtxt.sys\u2069). "
                                          "Are you sure you want to continue?"));
}
