// SPDX-License-Identifier: GPL-2.0-or-later
#include "UInterThread.h"

#include "client/globals/GlobalVars_Unt.h"
#include "client/config/KXConfig.h"
#include "client/service/UKXInterface.h"
#include "client/config/UserInfo.h"

#include <chrono>
#include <condition_variable>

namespace {

// One operation at a time on GInterface: a runner takes the turn while
// nobody else has it.
struct InterfaceTurn {
    std::mutex lock;
    std::condition_variable freed;
    bool taken = false;
};

InterfaceTurn &Turn()
{
    static InterfaceTurn turn;
    return turn;
}

// The runner whose operation holds GInterface, so that a StopJob reaches
// GInterface only while the stopped runner's own operation runs.
std::mutex GOwnerLock;
TInterThread *GOwner = nullptr;


enum FunctionIndex { fiLogin = 1, fiReg, fiCheckAgent, fiBindAgent, fiChangePwd, fiCheckUserName };

// The platform's numeric Boolean text, read back with true as default.
QString BoolToStr(bool value)
{
    return value ? QStringLiteral("-1") : QStringLiteral("0");
}

bool StrToBoolDef(const QString &text, bool def)
{
    const QString t = text.trimmed();
    if (t.compare(QStringLiteral("true"), Qt::CaseInsensitive) == 0)
        return true;
    if (t.compare(QStringLiteral("false"), Qt::CaseInsensitive) == 0)
        return false;
    bool ok = false;
    const double n = t.toDouble(&ok);
    return ok ? n != 0 : def;
}

} // namespace

TInterThread::TInterThread() : TBaseThread(true, 5)
{
    SetFreeOnTerminate(true);
}

TInterThread::~TInterThread()
{
    StopAndWait();
}

void TInterThread::Start(int index, const QStringList &params)
{
    FFunctionIndex = index;
    FParamList = params;
    Resume();
}

QString TInterThread::Login(const QString &AUser, const QString &APwd, bool AMW)
{
    FStaged = std::make_unique<TUserInfo>();
    FStaged->Clear(); // the values of a signed-out record
    Start(fiLogin, {AUser, APwd, BoolToStr(AMW)});
    return QString();
}

QString TInterThread::Reg(const QString &AUser, const QString &APwd, const QString &AEmail, const QString &AGent)
{
    Start(fiReg, {AUser, APwd, AEmail, AGent});
    return QString();
}

QString TInterThread::CheckAgent(const QString &AAgentID)
{
    Start(fiCheckAgent, {AAgentID});
    return QString();
}

QString TInterThread::BindAgent(const QString &AAgentID, const QString &AUserID)
{
    Start(fiBindAgent, {AAgentID, AUserID});
    return QString();
}

QString TInterThread::ChangePwd(const QString &ACID, const QString &AOldPwd, const QString &ANewPwd)
{
    Start(fiChangePwd, {ACID, AOldPwd, ANewPwd});
    return QString();
}

QString TInterThread::CheckUserName(const QString &AUserName)
{
    Start(fiCheckUserName, {AUserName});
    return QString();
}

void TInterThread::StopJob()
{
    FAbandoned.store(true);
    std::lock_guard g(GOwnerLock);
    if (GOwner == this && GInterface)
        GInterface->Stop();
}

bool TInterThread::Abandoned() const
{
    return FAbandoned.load() || Terminated();
}

TServiceResult TInterThread::Outcome() const
{
    std::lock_guard g(FLock);
    return FOutcome;
}

void TInterThread::SetOutcome(const TServiceResult &value)
{
    std::lock_guard g(FLock);
    FOutcome = value;
}

QString TInterThread::Company() const
{
    std::lock_guard g(FLock);
    return FCompany;
}

QString TInterThread::Tel() const
{
    std::lock_guard g(FLock);
    return FTel;
}

QString TInterThread::Address() const
{
    std::lock_guard g(FLock);
    return FAddress;
}

QString TInterThread::UserID() const
{
    std::lock_guard g(FLock);
    return FUserID;
}

QString TInterThread::Param(int index) const
{
    return index < FParamList.size() ? FParamList.at(index) : QString();
}

void TInterThread::DoJob()
{
    FIsStart.store(true);
    Synchronize([this] {
        if (FOnBegin)
            FOnBegin(this);
    });
    try {
        RunOperation();
    } catch (...) {
        // The operation's failure is in ReturnResult; OnEnd follows in any case.
    }
    Synchronize([this] {
        if (FOnEnd)
            FOnEnd(this);
    });
    FIsStart.store(false);
}

void TInterThread::RunOperation()
{
    if (FFunctionIndex < fiLogin || FFunctionIndex > fiCheckUserName || !GInterface)
        return;

    // Wait for GInterface; a runner stopped meanwhile runs nothing.
    InterfaceTurn &turn = Turn();
    {
        std::unique_lock g(turn.lock);
        while (turn.taken) {
            if (Abandoned())
                return;
            turn.freed.wait_for(g, std::chrono::milliseconds(100));
        }
        if (Abandoned())
            return;
        turn.taken = true;
    }
    struct Release {
        InterfaceTurn &turn;
        ~Release()
        {
            {
                std::lock_guard g(GOwnerLock);
                GOwner = nullptr;
            }
            std::lock_guard g(turn.lock);
            turn.taken = false;
            turn.freed.notify_all();
        }
    } release{turn};

    // The whole job is one operation of GInterface: the stop request is
    // cleared here, once, so a StopJob between two of its requests ends it.
    // Ended before the turn is released (the operation belongs to the turn).
    TKXInterface &api = *GInterface;
    TKXInterface::TOperation operation(api);
    {
        std::lock_guard g(GOwnerLock);
        GOwner = this;
    }
    if (Abandoned())
        return;
    QString company, tel, address, userId;
    switch (FFunctionIndex) {
    case fiLogin:
        SignIn();
        return;
    case fiReg: {
        const TServiceResult r = api.Reg(Param(0), Param(1), Param(2), Param(3), userId);
        std::lock_guard g(FLock);
        FOutcome = r;
        FUserID = userId;
        return;
    }
    case fiCheckAgent:
    case fiBindAgent: {
        const TServiceResult r = FFunctionIndex == fiCheckAgent
                                     ? api.CheckAgent(Param(0), company, tel, address)
                                     : api.BindAgent(Param(0), Param(1), company, tel, address);
        std::lock_guard g(FLock);
        FOutcome = r;
        FCompany = company;
        FTel = tel;
        FAddress = address;
        return;
    }
    case fiChangePwd:
        SetOutcome(api.ChangePwd(Param(0), Param(1), Param(2)));
        return;
    case fiCheckUserName: {
        bool valid = false;
        SetOutcome(api.GetUserNameValid(Param(0), valid));
        return;
    }
    }
}

void TInterThread::SignIn()
{
    TKXInterface &api = *GInterface;
    TUserInfo *info = FUserInfo ? FUserInfo : GUserInfo;
    const bool mw = StrToBoolDef(Param(2), true);
    const auto fail = [this] {
        if (Succeeded())
            SetOutcome(TServiceResult::Failure(KXResult::OtherError));
    };
    if (!info || !FStaged)
        return fail();

    QString cid, current, token;
    SetOutcome(api.Login(Param(0), Param(1), cid, current, token, mw));
    if (!Succeeded())
        return;
    if (Abandoned())
        return fail();

    // The new session is gathered apart: the record keeps the session signed
    // in until now (if any) until this one is complete.
    TUserInfo &staged = *FStaged;
    staged.SetUserID(QStringLiteral("0"));
    staged.SetCID(cid);
    staged.SetCurrent(current);
    staged.SetToken(token);
    staged.SetUserName(Param(0));
    // A web link's password text is already the digest: it is kept as such.
    if (mw)
        staged.SetPassword(Param(1));
    else
        staged.SetPasswordDigest(Param(1));

    SetOutcome(api.GetAllInfo(cid, staged));
    // Without its profile the sign-in has failed: no tickets are asked for.
    if (!Succeeded() || Abandoned())
        return fail();

    const QString center = GConfig ? GConfig->CenterTicketService() : QString();
    staged.SetTGTicket(api.GetTicketGrantingTicket(center, staged.UserName(), staged.Password(), mw));
    const QString tgt = staged.TGTicket();
    staged.SetSPTicket(api.GetServiceTicket(center, tgt, GConfig ? GConfig->TicketService() : QString()));
    staged.SetTGWS_Ticket(api.GetServiceTicket(center, tgt, GConfig ? GConfig->TGWSService() : QString()));
    staged.SetUSERWS_Ticket(api.GetServiceTicket(center, tgt, GConfig ? GConfig->USERWSService() : QString()));
    staged.SetBBWS_Ticket(api.GetServiceTicket(center, tgt, GConfig ? GConfig->BBWSService() : QString()));
    staged.SetWTLQ_Ticket(api.GetServiceTicket(center, tgt, GConfig ? GConfig->WTLQService() : QString()));
    if (Abandoned())
        return fail();

    // The hand-over, in one turn of the window thread: the session before ends,
    // the new one takes the record, its tickets go to the pages.
    bool handedOver = false;
    Synchronize([this, info, &staged, &handedOver] {
        if (Abandoned())
            return;
        if (FOnSessionReady)
            FOnSessionReady(this);
        info->Assign(staged);
        info->SetTGTicket(staged.TGTicket());
        info->SetSPTicket(staged.SPTicket());
        info->SetTGWS_Ticket(staged.TGWS_Ticket());
        info->SetUSERWS_Ticket(staged.USERWS_Ticket());
        info->SetBBWS_Ticket(staged.BBWS_Ticket());
        info->SetWTLQ_Ticket(staged.WTLQ_Ticket());
        handedOver = true;
        if (FOnActiveTicket)
            FOnActiveTicket(this);
    });
    if (!handedOver)
        return fail();

    // From here on a stopped sign-in must not leave anybody signed in.
    auto abandon = [info, &fail] {
        info->Clear();
        fail();
    };
    if (Abandoned())
        return abandon();

    info->SetIsCompanyFinish(api.IsCompanyInfoFinish(cid));

    if (Succeeded()) {
        SetOutcome(api.GetProductCount(cid, *info));
        if (Succeeded()) {
            if (Abandoned())
                return abandon();
            return;
        }
    }
    info->Clear();
}
