#include "shell/SaveFileDialog.h"

#include "core/GnuGettext.h"
#include "core/StringUtils.h"
#include "shell/FolderTree.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QEventLoop>
#include <QFile>
#include <QFormLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>
#include <QVBoxLayout>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include <sys/stat.h>

namespace {

// What the chosen file's path holds.
enum class TTarget
{
    FolderMissing, // its folder is gone or no folder
    IsFolder,      // the name is a folder's
    Exists,        // a file to replace
    New
};

// Worker: may block as long as the file system does.
TTarget LookAt(const std::string& AFile, const std::string& AFolder)
{
    struct stat info;
    if (::stat(AFolder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        return TTarget::FolderMissing;
    if (::stat(AFile.c_str(), &info) == 0)
        return S_ISDIR(info.st_mode) ? TTarget::IsFolder : TTarget::Exists;
    return TTarget::New;
}

// The wait of accept() for the worker's answer; the answer may come after
// the wait has given up.
struct TLook
{
    std::optional<TTarget> Result;
    QEventLoop* Loop = nullptr;
};

std::string FolderOf(const std::string& AFile)
{
    const size_t slash = AFile.find_last_of('/');
    return slash == 0 ? std::string("/") : AFile.substr(0, slash);
}

QString Shown(const std::string& APath)
{
    return OneLineText(APath);
}

// AName with AExtension (".csv") at its end: added unless the name already
// ends with it in any letter case; a name ending with a dot takes it
// without a second dot.
QString WithExtension(const QString& AName, const QString& AExtension)
{
    if (AExtension.isEmpty() || AName.endsWith(AExtension, Qt::CaseInsensitive))
        return AName;
    if (AName.endsWith(QLatin1Char('.')))
        return AName + AExtension.mid(1);
    return AName + AExtension;
}

} // namespace

TSaveFileDialog::TSaveFileDialog(QWidget* AParent) : QDialog(AParent)
{
    setWindowTitle(_("Save As"));
    FTree = new TFolderTree(this);
    FName = new QLineEdit(this);
    FFormats = new QComboBox(this);
    auto* fields = new QFormLayout;
    fields->addRow(_("File &name:"), FName);
    fields->addRow(_("&Format:"), FFormats);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(FFormats, &QComboBox::currentIndexChanged, this, &TSaveFileDialog::FormatChanged);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(FTree, 1);
    layout->addLayout(fields);
    layout->addWidget(buttons);
    FName->setFocus();
    resize(520, 520);
}

TSaveFileDialog::~TSaveFileDialog() = default;

void TSaveFileDialog::SetFormats(const QStringList& ANames, const QStringList& AExtensions, int AIndex)
{
    FShownFormat = -1;
    FFormats->clear();
    FExtensions = AExtensions;
    FFormats->addItems(ANames);
    FFormats->setCurrentIndex(AIndex);
    FShownFormat = FFormats->currentIndex();
}

void TSaveFileDialog::SetFileName(const QString& AName)
{
    FName->setText(WithExtension(AName, Extension(FFormats->currentIndex())));
}

QString TSaveFileDialog::Extension(int AIndex) const
{
    const QString extension = FExtensions.value(AIndex);
    return extension.isEmpty() ? QString() : QLatin1Char('.') + extension;
}

// As the desktops' own save dialogs: the name follows the format.
void TSaveFileDialog::FormatChanged(int AIndex)
{
    const QString previous = Extension(FShownFormat);
    FShownFormat = AIndex;
    const QString name = FName->text();
    if (previous.isEmpty() || !name.endsWith(previous, Qt::CaseInsensitive))
        return;
    FName->setText(name.left(name.size() - previous.size()) + Extension(AIndex));
}

void TSaveFileDialog::StartAt(std::vector<std::string> ACandidates, const std::string& AFolderToMake)
{
    auto started = std::make_shared<bool>(false);
    std::function<void()> start = [this, ACandidates = std::move(ACandidates), started] {
        if (!std::exchange(*started, true))
            FTree->StartAt(ACandidates);
    };
    if (AFolderToMake.empty()) {
        start();
        return;
    }
    FWorkers.Run(TLaneWorkers::LaneFor(AFolderToMake), [AFolderToMake, start]() -> TLaneWorkers::TAnswer {
        std::error_code error;
        std::filesystem::create_directories(AFolderToMake, error);
        return start;
    });
    QTimer::singleShot(AnswerWaitMs, this, start);
}

int TSaveFileDialog::FormatIndex() const
{
    return FFormats->currentIndex();
}

// A name of its own is taken in the selected folder, a path from "/" as it
// stands; a name without an extension gets the format's.
std::string TSaveFileDialog::ChosenFile() const
{
    const std::string typed = QFile::encodeName(FName->text()).toStdString();
    if (typed.empty())
        return {};
    const std::string base = typed.front() == '/' ? std::string("/") : FTree->CurrentFolder();
    if (base.empty())
        return {};
    const std::string file = AbsoluteNormalPath(typed, base);
    const size_t slash = file.find_last_of('/');
    const std::string name = file.substr(slash + 1);
    if (name.empty())
        return {};
    // The name's own bytes stay as typed; only the extension is added.
    const QString shownName = QFile::decodeName(QByteArray::fromStdString(name));
    const QString full = WithExtension(shownName, Extension(FFormats->currentIndex()));
    return file + QFile::encodeName(full.mid(shownName.size())).toStdString();
}

void TSaveFileDialog::accept()
{
    const std::string file = ChosenFile();
    if (file.empty())
        return;
    const std::string folder = FolderOf(file);
    auto look = std::make_shared<TLook>();
    FWorkers.Run(TLaneWorkers::LaneFor(folder), [file, folder, look]() -> TLaneWorkers::TAnswer {
        const TTarget target = LookAt(file, folder);
        return [look, target] {
            look->Result = target;
            if (look->Loop)
                look->Loop->quit();
        };
    });
    if (!look->Result) {
        // The dialog keeps painting meanwhile; the user's input waits.
        QEventLoop loop;
        look->Loop = &loop;
        QTimer::singleShot(AnswerWaitMs, &loop, &QEventLoop::quit);
        loop.exec(QEventLoop::ExcludeUserInputEvents);
        look->Loop = nullptr;
    }
    if (!look->Result) {
        QMessageBox::warning(
            this, windowTitle(),
            _("The folder \"%1\" does not answer. Choose another folder.").arg(Shown(folder)));
        return;
    }
    switch (*look->Result) {
    case TTarget::FolderMissing:
        QMessageBox::warning(this, windowTitle(), _("The folder \"%1\" does not exist.").arg(Shown(folder)));
        return;
    case TTarget::IsFolder:
        QMessageBox::warning(this, windowTitle(),
                             _("\"%1\" is a folder. Choose a name for the file.").arg(Shown(file)));
        return;
    case TTarget::Exists:
        if (QMessageBox::question(this, windowTitle(),
                                  _("\"%1\" already exists.\nDo you want to replace it?").arg(Shown(file))) !=
            QMessageBox::Yes)
            return;
        break;
    case TTarget::New:
        break;
    }
    FFileName = file;
    QDialog::accept();
}
