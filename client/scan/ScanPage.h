// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The security tab's quick scan: the page control rzpg_AQ with its start, scanning,
// result and healthy pages, the scan engine wrappers, and the report shown in the
// result page's browser. The main window owns one and forwards to it.

#include "GuardEngineQor_TLB.h"
#include "ScanReport.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QTimer>

#include <functional>

class QCheckBox;
class QDateTime;
class QLabel;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class TChromium;
class QWidget;

class TScanPage : public QObject {
    Q_OBJECT
public:
    // The four pages go into rzpg (its placeholder pages are removed) when it is
    // first shown: a window that opens on another tab does not wait for them.
    explicit TScanPage(QStackedWidget *rzpg, QObject *parent = nullptr);
    ~TScanPage() override;

    // How long "立即处理" waits for the report page's answer (ms).
    static constexpr int DealAnswerLimit = 10000;

    // Bridge functions of the report page. Only findings of the last scan that the
    // report offers (a row with a check box) are repaired or trusted; anything else a
    // page names is refused. dealResult: true when the engine repaired every finding.
    bool dealResult(const QString &Ids);
    bool believe(const QString &Id);

    // Handlers.
    void rs_AQ_IndexShow();
    void btnSDCheckClick();
    void scnr1Progress(const QString &CurrentItem, float ProgressPercent);
    void scnr1Problem(const QString &Id, const QString &Category, const QString &Item);
    void scnr1OK(const QString &Category, const QString &Item);
    void tmr_AQTimer();
    void btn_AQ_Search_CancelClick();
    void rs_AQ_ResultShow();
    void rzchk_AQ_SelectAllClick();
    void btn_AQ_Result_DealClick();
    void lbl_AQ_Result_NoDealClick();
    void rs_AQ_SuccessfulShow();
    void btn_AQ_SuccessClick();
    void chrm_AQ_ResultLoadEnd(bool ok);

    // Splits a finding text into title and detail.
    static void ParseProblemItem(const QString &Item, QString &Title, QString &Detail);
    // The level digit of a finding text (0 when its last character is not a digit).
    static int ProblemLevel(const QString &Item);
    // The days label: whole days from the installation to now, plus one.
    static qint64 DaysSinceSetup(const QDateTime &setup, const QDateTime &now);

    QStringList Waring() const { return FWaring; }
    QStringList Fixed() const { return FFixed; }
    // Findings of the last scan that the report offers for repair or trust.
    QSet<QString> Offered() const { return FOffered; }
    qint64 SMed() const { return FSMed; }
    TScanReport &Report() { return FReport; }
    TChromium *ResultBrowser() const { return chrm_AQ_Result; }
    QString ReportFile() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Builds the pages once.
    void EnsurePages();
    void BuildPages();
    void ShowPage(QWidget *page);
    void InitScanImages();
    void ShowScanResult();
    void SetCategoryImages(int n);
    void LoadGifImage(const QString &path, QLabel *control);
    void SetCategory(int n, const char *state);
    void Message(const QString &text);
    static QString TimeText(qint64 seconds);
    // What the result says of the engine's limits; empty when the scan reached none.
    QString LimitText() const;

    // "立即处理": what the report page sent and what became of it.
    enum class TDeal { Waiting, Repaired, Failed, Refused };
    struct TDealState {
        bool replied = false; // the page's dealResult() has returned
        bool valid = false;   // ... with the text of the identifiers it sent
        QString sent;
        QString handled;      // identifiers the bridge passed on, as sent
        TDeal outcome = TDeal::Waiting;
    };

    QStackedWidget *rzpg_AQ;
    QWidget *rs_AQ_Index = nullptr, *rs_AQ_Search = nullptr, *rs_AQ_Result = nullptr, *rs_AQ_Successful = nullptr;
    QLabel *lblSCCS = nullptr, *lblDealCount = nullptr, *lbl_AQ_Index_days = nullptr;
    QLabel *lblCS = nullptr, *lblSM = nullptr, *lblWXDX = nullptr, *lblTime = nullptr;
    QProgressBar *prg_CS = nullptr;
    QLabel *FCategory[5] = {};
    QLabel *lbl_AQ_Result_Num = nullptr, *lbl_AQ_Result_TotalNum = nullptr, *lbl_AQ_Result_Time = nullptr;
    TChromium *chrm_AQ_Result = nullptr;
    bool FBuilt = false;
    QCheckBox *rzchk_AQ_SelectAll = nullptr;
    QLabel *lbl_AQ_Success = nullptr, *lbl_AQ_S_Num = nullptr, *lbl_AQ_S_Time = nullptr;

    GuardEngineQor_TLB::TGuardEngine grdngn1;
    GuardEngineQor_TLB::TScanner scnr1;
    QTimer tmr_AQ;
    TScanReport FReport;
    QStringList FWaring;
    QStringList FFixed;
    QSet<QString> FOffered;
    TDealState FDeal;
    GuardEngineQor_TLB::TScanLimitSummary FLimit; // of the scan that reached its end
    bool FDealing = false;
    qint64 FSMed = 0;
    qint64 FSMCount = 0;
    qint64 FSMTime = 0;
};
