// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The installer's window: four pages (agreement, folder and options, progress,
// done) over the payload worker.

#include <QString>
#include <QWidget>

#include <memory>

namespace Ui {
class FrmMain;
}
class TFrmService;
class TUnzipThread;
class QObject;

// The release download host; the installer takes another with --download-host.
QString DefaultDownloadHost();

class TFrmMain : public QWidget {
    Q_OBJECT
public:
    explicit TFrmMain(const QString &downloadHost = DefaultDownloadHost(), QWidget *parent = nullptr);
    ~TFrmMain() override;

    // Absolute, first folder exists, none of : ? * " < > | nor control characters.
    static bool IsValidPath(const QString &APath);
    // The folder the picker's choice becomes: chosen + "/Qor/QorOrvik".
    static QString PickedInstallPath(const QString &chosen);
    // The name of the companion's logon entry, for the whole system and for one user alike.
    static QString CompanionEntryFileName();
    // Libraries the programs in folder need that the system cannot load (ldd), as
    // Debian package names where known, else library names.
    static QStringList MissingRuntimePackages(const QString &folder);

    void SetFrmService(TFrmService *form) { FFrmService = form; }
    QString FileName() const { return FFileName; }
    QString WorkFolder() const { return FTemp; }

public slots:
    void btn_Step1_NextClick();
    void btn_Step2_PreviousClick();
    void btn_Step2_NextClick();
    void btn_Step2_SelectPathClick();
    void btn_Step4_RunClick();
    void chk_Step1_AgreeClick();
    void lbl1Click();
    void CloseClick();

private:
    void FormCreate();
    void StartInstall(const QString &folder);
    // Whether the folder holds nothing but an earlier installation (or nothing at all).
    bool FolderAccepted(const QString &folder) const;
    // Puts the finished installation (built beside the target) in the target's place.
    bool PutInPlace();
    void OnDown(QObject *Sender, int AProcess);
    void FinishInstall();
    void InstallFailed(const QString &text);

    std::unique_ptr<Ui::FrmMain> ui;
    QString FTemp;
    QString FFileName;
    QString FFolder;   // the installation folder
    QString FStaging;  // the installation being built beside it, until it is put in place
    QString FDownloadHost;
    std::unique_ptr<TUnzipThread> FUnzipThread;
    TFrmService *FFrmService = nullptr;
};
