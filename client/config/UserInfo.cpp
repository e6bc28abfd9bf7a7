// SPDX-License-Identifier: GPL-2.0-or-later
#include "UserInfo.h"

#include "common/Base_Thread.h"

#include <QCoreApplication>
#include <QLocale>

// The notifier lives in the thread that constructs the record. It is held by shared_ptr so queued
// notices can hold a weak_ptr and see whether it still exists.
TUserInfo::TUserInfo() : FNotifier(std::make_shared<TSessionNotifier>()) {}

TUserInfo::~TUserInfo() = default;

void TUserInfo::SetPasswordAs(const QString &Value, bool digest)
{
    {
        std::lock_guard<std::mutex> guard(FLock);
        // Compare and store under the lock, but notify after releasing it. The same text with a
        // different kind still counts as a change and is told.
        if (FPassword == Value && FPasswordIsDigest == digest)
            return;
        FPassword = Value;
        FPasswordIsDigest = digest;
    }
    NotifyChanged();
}

void TUserInfo::NotifyChanged()
{
    // exchange returns the previous flag, which coalesces notices. For example, three setters in a
    // row: the first queues a notice, while the second and third see true and return; one Changed
    // reports all three.
    if (FNotifier->FPending.exchange(true))
        return; // a Changed is on its way and tells this change too
    // The notifier is reached only on its own thread; a record gone by then
    // (the end of the program) has nobody left to tell.
    std::weak_ptr<TSessionNotifier> target = FNotifier;
    const auto emitChanged = [target] {
        if (const std::shared_ptr<TSessionNotifier> notifier = target.lock()) {
            // The flag is cleared before the emit, so a change made by a Changed slot, or by
            // another thread meanwhile, queues a fresh notice instead of being lost.
            notifier->FPending.store(false);
            emit notifier->Changed();
        }
    };
    // The window thread is reached through the workers' queue; a record of
    // another thread (a tool's) through that thread's event loop; without an
    // application there is no event loop to tell it in.
    QCoreApplication *app = QCoreApplication::instance();
    bool queued = false;
    if (app && FNotifier->thread() == app->thread())
        queued = TBaseThread::Queue(emitChanged);
    else if (app)
        queued = QMetaObject::invokeMethod(FNotifier.get(), emitChanged, Qt::QueuedConnection);
    // If nothing could be queued, the flag is cleared so the next change tries again rather than
    // being skipped for good.
    if (!queued)
        FNotifier->FPending.store(false);
}

void TUserInfo::Assign(const TUserInfo &Source)
{
    // Assigning to itself would take the same non-recursive std::mutex twice.
    if (&Source == this)
        return;
    // Copy the source under its lock first, so that the two locks are never
    // held together.
    struct Snapshot {
        QString UserName, UserID, CID, Token, Current, RealName;
        int Sex;
        QString Company;
        int Level, Jifen;
        QString AgentCompany, AgentEmail, AgentRaletion, AgentMobile;
        double Money, FreezeMoney;
        QString Password, ProjectState, EndTime;
        int ProductCount;
        bool IsCompanyFinish, IsActiveTicketed, PasswordIsDigest;
    } s;
    {
        std::lock_guard<std::mutex> guard(Source.FLock);
        // The braced list fills Snapshot in member order, with PasswordIsDigest last in both. A
        // new field needs the same position in the struct and in this list.
        s = {Source.FUserName, Source.FUserID, Source.FCID, Source.FToken, Source.FCurrent,
             Source.FRealName, Source.FSex, Source.FCompany, Source.FLevel, Source.FJifen,
             Source.FAgentCompany, Source.FAgentEmail, Source.FAgentRaletion, Source.FAgentMobile,
             Source.FMoney, Source.FFreezeMoney, Source.FPassword, Source.FProjectState,
             Source.FEndTime, Source.FProductCount, Source.FIsCompanyFinish, Source.FIsActiveTicketed,
             Source.FPasswordIsDigest};
    }
    {
        std::lock_guard<std::mutex> guard(FLock);
        FUserName = s.UserName;
        FUserID = s.UserID;
        FCID = s.CID;
        FToken = s.Token;
        FCurrent = s.Current;
        FRealName = s.RealName;
        FSex = s.Sex;
        FCompany = s.Company;
        FLevel = s.Level;
        FJifen = s.Jifen;
        FAgentCompany = s.AgentCompany;
        FAgentEmail = s.AgentEmail;
        FAgentRaletion = s.AgentRaletion;
        FAgentMobile = s.AgentMobile;
        FMoney = s.Money;
        FFreezeMoney = s.FreezeMoney;
        FPassword = s.Password;
        FPasswordIsDigest = s.PasswordIsDigest;
        FProjectState = s.ProjectState;
        FEndTime = s.EndTime;
        FProductCount = s.ProductCount;
        FIsCompanyFinish = s.IsCompanyFinish;
        FIsActiveTicketed = s.IsActiveTicketed;
    }
    // Notifies even when every copied value equals the old one.
    NotifyChanged();
}

void TUserInfo::Clear()
{
    {
        std::lock_guard<std::mutex> guard(FLock);
        FUserName.clear();
        FUserID.clear();
        FPassword.clear();
        FPasswordIsDigest = false;
        FCID.clear();
        FEndTime.clear();
        FRealName.clear();
        FCompany.clear();
        FToken.clear();
        FTGTicket.clear();
        FSPTicket.clear();
        FTGWS_Ticket.clear();
        FUSERWS_Ticket.clear();
        FBBWS_Ticket.clear();
        FWTLQ_Ticket.clear();
        // Clear uses its own values: ProjectState "2" and ProductCount -1. The constructor leaves
        // these empty and 0, so a cleared record differs from a fresh one.
        FProjectState = QStringLiteral("2");
        FMoney = 0;
        FFreezeMoney = 0;
        FLevel = 0;
        FJifen = 0;
        FProductCount = -1;
        FIsCompanyFinish = false;
        FIsActiveTicketed = false;
    }
    NotifyChanged();
}

namespace {

// Fixed point, two decimals, at least two characters, the user's separator.
QString Fixed2(double value)
{
    // Example: 1234.5 becomes "1234.50" where the decimal separator is a point and "1234,50" where
    // it is a comma, never "1,234.50".
    QLocale locale = QLocale::system();
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    return QStringLiteral("%1").arg(locale.toString(value, 'f', 2), 2);
}

} // namespace

QString TUserInfo::PrintClass() const
{
    // Every field is read under one lock, so the dump shows a single consistent state.
    std::lock_guard<std::mutex> guard(FLock);
    // Lines end with a bare carriage return (13), without a line feed.
    const QChar cr(13);
    QString out;
    auto line = [&out, cr](const QString &text) { out += text + cr; };
    line(QStringLiteral("UserName:") + FUserName);
    line(QStringLiteral("UserID:") + FUserID);
    line(QStringLiteral("Token:") + FToken);
    line(QStringLiteral("Password:") + FPassword);
    line(QStringLiteral("Current:") + FCurrent);
    line(QStringLiteral("CID:") + FCID);
    line(QStringLiteral("RealName:") + FRealName);
    line(QStringLiteral("Company:") + FCompany);
    line(QStringLiteral("Level:%1").arg(FLevel));
    line(QStringLiteral("Jifen:%1").arg(FJifen));
    line(QStringLiteral("AgentCompany:") + FAgentCompany);
    line(QStringLiteral("Money:") + Fixed2(FMoney));
    line(QStringLiteral("FreezeMoney:") + Fixed2(FFreezeMoney));
    line(QStringLiteral("ProjectState:") + FProjectState);
    line(QStringLiteral("EndTime:") + FEndTime);
    line(QStringLiteral("ProductCount:%1").arg(FProductCount));
    line(QStringLiteral("IsCompanyFinish:%1").arg(FIsCompanyFinish ? QStringLiteral("True") : QStringLiteral("False")));
    return out;
}
