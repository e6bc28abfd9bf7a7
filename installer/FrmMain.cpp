// SPDX-License-Identifier: GPL-2.0-or-later
#include "FrmMain.h"

#include "common/FileFun.h"
#include "FrmService.h"
#include "InstallFolder.h"
#include "UnzipThread.h"
#include "ui_FrmMain.h"

#include "platform/Desktop.h"
#include "platform/FileSystem.h"
#include "platform/Platform.h"
#include "platform/Process.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QStyle>
#include <QThread>

#include <quazip.h>
#include <quazipfile.h>

#include <stdexcept>
#include <unistd.h>

namespace {

const QString kGroup = QStringLiteral("QorTessaro");
const QString kLauncher = QStringLiteral("QorTessaro");
// The companion's shown name in its autostart entry. FinishInstall removes a file named after it,
// so only the entry under kCompanionEntryFile is left.
const QString kCompanionEntry = QStringLiteral("Qor防御");
// The logon entry's file, the same as the one the Debian package installs: an entry of a
// user's own with that name hides the system-wide one, so one companion starts.
const QString kCompanionEntryFile = QStringLiteral("qortessaro-companion.desktop");

// Libraries of the system the programs link, and the Debian packages holding them.
struct LibraryPackage {
    // Matched with startsWith against the name ldd reports, so "libQt6Core" covers
    // "libQt6Core.so.6".
    const char *prefix;
    const char *package;
};
// The first prefix that matches wins. A library that matches none is reported under its own name
// by MissingRuntimePackages.
const LibraryPackage kLibraryPackages[] = {
    {"libQt6WebEngineWidgets", "libqt6webenginewidgets6"},
    {"libQt6WebEngineCore", "libqt6webenginecore6"},
    {"libQt6WebChannel", "libqt6webchannel6"},
    {"libQt6Widgets", "libqt6widgets6"},
    {"libQt6Gui", "libqt6gui6"},
    {"libQt6Network", "libqt6network6"},
    {"libQt6Core", "libqt6core6"},
    {"libQt6Xml", "libqt6xml6"},
    {"libQt6Svg", "libqt6svg6"},
    {"libQt6DBus", "libqt6dbus6"},
    {"libQt6Positioning", "libqt6positioning6"},
    {"libQt6Quick", "libqt6quick6"},
    {"libQt6Qml", "libqt6qml6"},
    {"libquazip1-qt6", "libquazip1-qt6-1"},
    {"libqt6keychain", "libqt6keychain1"},
    {"libcurl", "libcurl4"},
    {"libsodium", "libsodium23"},
    {"libclamav", "libclamav11"},
    {"libxcb", "libxcb1"},
};

} // namespace

// The window takes its host as a constructor argument, so callers may pass a host other than this
// fixed one.
QString DefaultDownloadHost()
{
    return QStringLiteral("https://download.qortessaro.example");
}

// The buttons of the pages are wired to their handlers first. FormCreate then sets the work
// folder, the default path and the download thread.
TFrmMain::TFrmMain(const QString &downloadHost, QWidget *parent)
    : QWidget(parent), ui(std::make_unique<Ui::FrmMain>()), FDownloadHost(downloadHost)
{
    ui->setupUi(this);
    setFixedSize(547, 389);
    connect(ui->btn_Step1_Close, &QAbstractButton::clicked, this, &TFrmMain::CloseClick);
    connect(ui->btn_Step2_Close, &QAbstractButton::clicked, this, &TFrmMain::CloseClick);
    connect(ui->lbl1, &QLabel::linkActivated, this, &TFrmMain::lbl1Click);
    connect(ui->chk_Step1_Agree, &QAbstractButton::toggled, this, &TFrmMain::chk_Step1_AgreeClick);
    connect(ui->btn_Step1_Next, &QAbstractButton::clicked, this, &TFrmMain::btn_Step1_NextClick);
    connect(ui->btn_Step2_Previous, &QAbstractButton::clicked, this, &TFrmMain::btn_Step2_PreviousClick);
    connect(ui->btn_Step2_Next, &QAbstractButton::clicked, this, &TFrmMain::btn_Step2_NextClick);
    connect(ui->btn_Step2_SelectPath, &QAbstractButton::clicked, this, &TFrmMain::btn_Step2_SelectPathClick);
    connect(ui->btn_Step4_Run, &QAbstractButton::clicked, this, &TFrmMain::btn_Step4_RunClick);
    FormCreate();
}

TFrmMain::~TFrmMain()
{
    // The thread gets up to 30 seconds to stop. The staging folder is removed only when the thread
    // is no longer running, so a thread still writing into it after the wait keeps its folder.
    if (FUnzipThread && FUnzipThread->isRunning())
        FUnzipThread->StopAndWait(30000);
    // An installation broken off before it was put in place leaves nothing behind.
    if (!FStaging.isEmpty() && (!FUnzipThread || !FUnzipThread->isRunning()))
        qor::platform::RemoveTree(FStaging, true);
}

QString TFrmMain::CompanionEntryFileName()
{
    return kCompanionEntryFile;
}

void TFrmMain::FormCreate()
{
    // Our own work folder under the application-data folder, so that emptying it
    // never touches another program's files.
    FTemp = FileFun::IncludeBackslash(FileFun::GetSpecialFolderPath(FileFun::CSIDL_APPDATA)) + QStringLiteral("Qor/temp/");
    ui->edtPath->setText(FileFun::GetSpecialFolderPath(FileFun::CSIDL_PROGRAM_FILES) + QStringLiteral("/Qor/QorOrvik"));
    ui->pageControl->setCurrentWidget(ui->rs_Step1);
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());

    // The thread is only configured here; StartInstall starts it with Resume. The URL is the host
    // with its trailing slashes stripped, one slash, then the package name: "host//" becomes
    // "host/" followed by the name.
    FUnzipThread = std::make_unique<TUnzipThread>();
    FUnzipThread->SetPath(FTemp + QStringLiteral("Down.zip"));
    QString host = FDownloadHost;
    while (host.endsWith(QLatin1Char('/')))
        host.chop(1);
    FUnzipThread->SetUrl(host + QLatin1Char('/') + TUnzipThread::PackageName());
    // The callbacks capture this. The window owns the thread and stops it in the destructor.
    FUnzipThread->OnDown = [this](QObject *sender, int percent) { OnDown(sender, percent); };
    FUnzipThread->OnUnzipEnd = [this](QObject *) { FinishInstall(); };
    FUnzipThread->OnStatus = [this](const QString &text) { ui->lbl_Step3_Info->setText(text); };
    FUnzipThread->OnProgress = [this](QObject *, int percent) { ui->rzprogress->setValue(percent); };
    FUnzipThread->OnFailed = [this](const QString &text) { InstallFailed(text); };
}

// Accepts only absolute paths without control characters or any of : ? * " < > |, and only when
// the first component is an existing folder under the root. For example, "/home/u/x" passes when
// /home exists; "/" fails because its first component is empty, and "/../x" fails on "..".
bool TFrmMain::IsValidPath(const QString &APath)
{
    if (!APath.startsWith(QLatin1Char('/')))
        return false;
    for (const QChar c : APath) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f || c.category() == QChar::Other_Control)
            return false;
        if (QStringLiteral(":?*\"<>|").contains(c))
            return false;
    }
    // The first folder (the "drive") must exist; the root alone names none.
    const QString first = APath.section(QLatin1Char('/'), 0, 0, QString::SectionSkipEmpty);
    if (first.isEmpty() || first == QStringLiteral("..") || first == QStringLiteral("."))
        return false;
    return QFileInfo(QLatin1Char('/') + first).isDir();
}

// The product's own subfolders Qor/QorOrvik are appended to the chosen folder, so files never land
// directly in what the user picked.
QString TFrmMain::PickedInstallPath(const QString &chosen)
{
    return FileFun::IncludeBackslash(chosen) + QStringLiteral("Qor/QorOrvik");
}

// Runs ldd on each of the two programs found in folder and collects the libraries it reports as
// not found. Each one is mapped to a package through kLibraryPackages, and each package is listed
// once. A program that is missing is skipped, and so is one whose ldd takes over 30 seconds (it is
// killed). An empty list therefore means only that no missing library was reported.
QStringList TFrmMain::MissingRuntimePackages(const QString &folder)
{
    QStringList missing;
    for (const QString &name : {QStringLiteral("Ventrell"), QStringLiteral("Fendrel")}) {
        const QString program = FileFun::IncludeBackslash(folder) + name;
        if (!QFileInfo(program).isFile())
            continue;
        QProcess ldd;
        ldd.start(QStringLiteral("ldd"), {program});
        if (!ldd.waitForFinished(30000)) {
            ldd.kill();
            ldd.waitForFinished(1000);
            continue;
        }
        const QStringList lines = QString::fromLocal8Bit(ldd.readAllStandardOutput()).split(QLatin1Char('\n'));
        // Matches a line such as "libsodium.so.23 => not found" and captures the library name.
        static const QRegularExpression notFound(QStringLiteral("^\\s*(\\S+)\\s*=>\\s*not found"));
        for (const QString &line : lines) {
            const QRegularExpressionMatch m = notFound.match(line);
            if (!m.hasMatch())
                continue;
            const QString lib = m.captured(1);
            QString package = lib;
            for (const LibraryPackage &lp : kLibraryPackages) {
                if (lib.startsWith(QLatin1String(lp.prefix))) {
                    package = QLatin1String(lp.package);
                    break;
                }
            }
            if (!missing.contains(package))
                missing.append(package);
        }
    }
    return missing;
}

void TFrmMain::chk_Step1_AgreeClick()
{
    ui->btn_Step1_Next->setEnabled(ui->chk_Step1_Agree->isChecked());
}

void TFrmMain::lbl1Click()
{
    // Does nothing while FFrmService is null; otherwise the dialog is shown application-modal and
    // centred over this window.
    if (!FFrmService)
        return;
    FFrmService->setWindowModality(Qt::ApplicationModal);
    FFrmService->move(geometry().center() - FFrmService->rect().center());
    FFrmService->show();
    FFrmService->raise();
}

void TFrmMain::btn_Step1_NextClick()
{
    // The agreement is checked again here rather than relying only on the button's enabled state.
    if (ui->chk_Step1_Agree->isChecked())
        ui->pageControl->setCurrentWidget(ui->rs_Step2);
}

void TFrmMain::btn_Step2_PreviousClick()
{
    ui->pageControl->setCurrentWidget(ui->rs_Step1);
}

void TFrmMain::btn_Step2_SelectPathClick()
{
    QString start = ui->edtPath->text().trimmed();
    // A start that is not an existing folder is cleared, which lets the dialog choose its own.
    if (!QFileInfo(start).isDir())
        start.clear();
    const QString chosen = QFileDialog::getExistingDirectory(this, QStringLiteral("选择安装目录"), start);
    if (!chosen.isEmpty())
        ui->edtPath->setText(PickedInstallPath(chosen));
}

void TFrmMain::btn_Step2_NextClick()
{
    const QString text = ui->edtPath->text().trimmed();
    // An invalid path is ignored without a message, and the page stays where it is.
    if (text.isEmpty() || !IsValidPath(text))
        return;
    // cleanPath drops a trailing slash, which the staging name needs. For "/opt/Qor/QorOrvik/",
    // QFileInfo::fileName would otherwise be empty.
    const QString folder = QDir::cleanPath(text);
    // The installation replaces the folder: only a new or empty folder, or one holding
    // nothing but an earlier installation, may be chosen.
    if (!FolderAccepted(folder)) {
        // Opened without blocking; the box deletes itself when it closes.
        QMessageBox *box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Qor安全卫士"),
                                           QStringLiteral("所选目录中已有其他文件。安装会清空该目录，请选择一个空目录或新目录。"),
                                           QMessageBox::Ok, this);
        box->setObjectName(QStringLiteral("msgFolderNotEmpty"));
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
        return;
    }
    ui->pageControl->setCurrentWidget(ui->rs_Step3);
    // FinishInstall derives the installed folder from this program path.
    FFileName = FileFun::IncludeBackslash(folder) + QStringLiteral("Ventrell");
    StartInstall(folder);
}

bool TFrmMain::FolderAccepted(const QString &folder) const
{
    // What an earlier installation holds: its own list, else what this payload and the
    // engine package put there.
    QSet<QString> known = InstallFolder::ReadManifest(folder);
    // The known names are the folder's manifest, the entries of the embedded Setup archive and the
    // engine package's names. The folder is accepted when RefusalReason gives no reason.
    known.unite(InstallFolder::ArchiveEntries(QStringLiteral(":/zip/Setup")));
    known.unite(InstallFolder::EnginePackageNames(folder));
    return InstallFolder::RefusalReason(folder, known).isEmpty();
}

void TFrmMain::StartInstall(const QString &folder)
{
    // The payload is written to the work folder and its programs checked against the
    // system's libraries before anything installed is touched.
    const QString setup = FTemp + QStringLiteral("Setup.zip");
    const QString check = FTemp + QStringLiteral("check/");
    try {
        // The work folder is emptied first, so stale files from an earlier run cannot be taken for
        // this payload.
        QDir(FTemp).removeRecursively();
        if (!QDir().mkpath(check))
            throw std::runtime_error("work folder");
        FileFun::SaveResourceToFile(QStringLiteral("zip"), QStringLiteral("Setup"), setup);
        QuaZip zip(setup);
        if (!zip.open(QuaZip::mdUnzip))
            throw std::runtime_error("payload");
        // Both programs are copied out in 64 KiB pieces and made owner-executable so ldd can
        // inspect them. Any failure to open them throws and is reported once, in the catch below.
        for (const QString &name : {QStringLiteral("Ventrell"), QStringLiteral("Fendrel")}) {
            if (!zip.setCurrentFile(name))
                throw std::runtime_error("payload");
            QuaZipFile in(&zip);
            QFile out(check + name);
            if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly))
                throw std::runtime_error("payload");
            while (!in.atEnd())
                out.write(in.read(1 << 16));
            out.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
    } catch (const std::exception &) {
        InstallFailed(QStringLiteral("无法准备安装文件（工作目录 %1）。安装未完成，没有注册任何组件。").arg(FTemp));
        return;
    }
    const QStringList missing = MissingRuntimePackages(check);
    // The check folder goes whatever the result; Setup.zip stays for the unzip thread.
    QDir(check).removeRecursively();
    if (!missing.isEmpty()) {
        InstallFailed(QStringLiteral("系统缺少QorTessaro运行所需的组件，请先安装以下软件包后重新运行安装程序：\n"
                                     "sudo apt install %1\n安装未完成，没有注册任何组件。")
                          .arg(missing.join(QLatin1Char(' '))));
        return;
    }

    // The new installation is built in a folder of its own beside the target and takes
    // the target's place only when it is complete: until then an earlier installation
    // stays as it is, and keeps running.
    FFolder = folder;
    const QString parent = QFileInfo(folder).absolutePath();
    if (QDir().mkpath(parent)) {
        // Up to ten attempts at a hidden sibling named "." + target name + ".new-" + a random key.
        // mkdir fails on a name that already exists, and the next attempt tries a new key. For
        // example, /opt/Qor/QorOrvik gives /opt/Qor/.QorOrvik.new- followed by the key.
        for (int attempt = 0; attempt < 10 && FStaging.isEmpty(); ++attempt) {
            const QString staging = FileFun::IncludeBackslash(parent) + QLatin1Char('.') + QFileInfo(folder).fileName()
                                    + QStringLiteral(".new-") + RandomKey(8);
            if (QDir().mkdir(staging))
                FStaging = staging;
        }
    }
    // Reached when the parent could not be created or every name was taken; the target folder has
    // not been touched.
    if (FStaging.isEmpty()) {
        InstallFailed(QStringLiteral("无法在 %1 中创建安装目录。安装未完成，没有注册任何组件。").arg(parent));
        return;
    }

    // The thread is given the payload and the staging folder. Its OnUnzipEnd callback leads to
    // FinishInstall, and OnFailed leads to InstallFailed.
    FUnzipThread->SetSourcePath(setup);
    FUnzipThread->SetDesPath(FStaging);
    FUnzipThread->Resume();
}

bool TFrmMain::PutInPlace()
{
    // The manifest written into the staging folder becomes the installed folder's own list, which
    // a later FolderAccepted reads.
    if (!InstallFolder::WriteManifest(FStaging)) {
        InstallFailed(QStringLiteral("无法写入安装目录 %1。安装未完成，没有注册任何组件。").arg(FStaging));
        return false;
    }
    // Checked again now: the folder may have changed while the package downloaded.
    QSet<QString> known = InstallFolder::ReadManifest(FFolder);
    // Everything the new installation brings counts as known, together with the target's earlier
    // manifest.
    for (const QString &entry : InstallFolder::ListEntries(FStaging))
        known.insert(entry);
    const QString refusal = InstallFolder::RefusalReason(FFolder, known);
    if (!refusal.isEmpty()) {
        InstallFailed(QStringLiteral("%1，未作任何改动。安装未完成，没有注册任何组件。").arg(refusal));
        return false;
    }
    // Programs of an earlier installation are ended before the folders are swapped.
    FileFun::KillProcessByName(QStringLiteral("Fendrel"));
    FileFun::KillProcessByName(QStringLiteral("Ventrell"));
    FileFun::KillProcessByName(QStringLiteral("QorMondrel"));
    bool replaced = false;
    if (!qor::platform::PutFolderInPlace(FStaging, FFolder, &replaced)) {
        InstallFailed(QStringLiteral("无法将安装文件放入 %1。安装未完成，没有注册任何组件。").arg(FFolder));
        return false;
    }
    // The earlier installation is now where the new one was built.
    if (replaced)
        qor::platform::RemoveTree(FStaging, true);
    // Cleared so that neither the destructor nor a later InstallFailed removes the installed
    // folder.
    FStaging.clear();
    return true;
}

void TFrmMain::OnDown(QObject *, int AProcess)
{
    // Up to 40 shows the first message, 41 to 80 the second, and anything above the third. For
    // example, 40 shows the first and 41 the second.
    if (AProcess <= 40)
        ui->lbl_Step3_Info->setText(QStringLiteral("QorTessaro正在下载杀毒引擎，请稍候！"));
    else if (AProcess <= 80)
        ui->lbl_Step3_Info->setText(QStringLiteral("QorTessaro正在下载最新病毒库，请稍候！"));
    else
        ui->lbl_Step3_Info->setText(QStringLiteral("QorTessaro正在安装中，请稍候！"));
    ui->rzprogress->setValue(AProcess);
}

void TFrmMain::InstallFailed(const QString &text)
{
    ui->pageControl->setCurrentWidget(ui->rs_Step3);
    ui->lbl_Step3_Info->setText(text);
    // The property is for the style sheet. Unpolish and polish make the style read it again;
    // without them the label keeps its old look.
    ui->lbl_Step3_Info->setProperty("failed", true);
    // The message shows in the colour of an error.
    ui->lbl_Step3_Info->style()->unpolish(ui->lbl_Step3_Info);
    ui->lbl_Step3_Info->style()->polish(ui->lbl_Step3_Info);
    // Both the work folder and any staging folder are removed; the target folder stays as it was.
    QDir(FTemp).removeRecursively();
    if (!FStaging.isEmpty()) {
        qor::platform::RemoveTree(FStaging, true);
        FStaging.clear();
    }
}

namespace {

// Runs the component registration tool and waits for it, keeping the window alive.
void RunRegsvr(const QString &tool, const QStringList &args)
{
    // A tool that does not start within 5 seconds is ignored. Otherwise the wait goes in 100 ms
    // steps with events handled in between, for at most 60 seconds, and a tool still running after
    // that is killed. Its exit code is not looked at.
    QProcess p;
    p.start(tool, args);
    if (!p.waitForStarted(5000))
        return;
    QElapsedTimer timer;
    timer.start();
    while (!p.waitForFinished(100) && timer.elapsed() < 60000)
        QCoreApplication::processEvents();
    if (p.state() != QProcess::NotRunning) {
        p.kill();
        p.waitForFinished(1000);
    }
}

} // namespace

void TFrmMain::FinishInstall()
{
    // PutInPlace has already reported its failure through InstallFailed.
    if (!PutInPlace())
        return;
    // The installed folder, with a trailing separator, taken from the main program's path.
    const QString folder = FileFun::IncludeBackslash(QFileInfo(FFileName).absolutePath());
    // The group is deleted before it is created, so an earlier installation's shortcut is not left
    // beside the new one.
    FileFun::DeleteProgramGroup(kGroup, QString());
    FileFun::CreateGroupShortcut(kGroup, kLauncher, FFileName, 0);
    if (ui->chk_Step2_Link->isChecked()) {
        ui->lbl_Step3_Info->setText(QStringLiteral("创建桌面快捷方式"));
        FileFun::DeleteDesktopShortcut(kLauncher);
        FileFun::CreateDesktopShortcut(kLauncher, FFileName, 0);
    }
    if (ui->chk_Step2_FastStart->isChecked()) {
        ui->lbl_Step3_Info->setText(QStringLiteral("添加快速启动"));
        FileFun::DeleteQuickLaunchShortcut(kLauncher);
        FileFun::CreateQuickLaunchShortcut(kLauncher, FFileName, 0);
    }
    const QString companion = folder + QStringLiteral("Fendrel");
    // Installed for the whole system by root (as the engine registers itself then):
    // the companion starts at every user's logon; else at this user's.
    qor::platform::Launcher entry;
    entry.name = kCompanionEntry;
    entry.program = companion;
    // The entry is system-wide only when running as root and installing below /opt/ or /usr/. Root
    // installing to /home/x gets root's own autostart folder.
    const bool systemWide =
        ::geteuid() == 0 && (folder.startsWith(QStringLiteral("/opt/")) || folder.startsWith(QStringLiteral("/usr/")));
    const QString autostart = systemWide ? QStringLiteral("/etc/xdg/autostart") : qor::platform::AutostartFolder();
    QDir().mkpath(autostart);
    // An entry under the companion's shown name, as earlier installers wrote it, would
    // start a second companion.
    QFile::remove(autostart + QLatin1Char('/') + kCompanionEntry + QStringLiteral(".desktop"));
    qor::platform::WriteLauncher(autostart + QLatin1Char('/') + kCompanionEntryFile, entry);
    // The companion is started now rather than at the next logon.
    qor::platform::StartDetached(companion);

    ui->lbl_Step3_Info->setText(QStringLiteral("注册控件 GuardEngineQor.so"));
    const QString tool = folder + QStringLiteral("regsvr");
    const QString engine = folder + QStringLiteral("GuardEngineQor.so");
    // Unregistering first clears an earlier registration before the new one; both runs pass /s.
    RunRegsvr(tool, {engine, QStringLiteral("/u"), QStringLiteral("/s")});
    RunRegsvr(tool, {engine, QStringLiteral("/s")});

    // This also removes Setup.zip, which the unzip thread no longer needs.
    FileFun::ClearFolder(FTemp);
    FileFun::DeleteFolder(FTemp);
    ui->pageControl->setCurrentWidget(ui->rs_Step4);
}

void TFrmMain::btn_Step4_RunClick()
{
    // Started detached, so the program keeps running after the installer closes.
    qor::platform::StartDetached(FFileName);
    close();
}

void TFrmMain::CloseClick()
{
    // Only asks the thread to stop; the destructor waits for it.
    if (FUnzipThread && FUnzipThread->isRunning())
        FUnzipThread->Stop();
    close();
    // Ends the event loop even if another window, such as the service dialog, is still open.
    QCoreApplication::quit();
}
