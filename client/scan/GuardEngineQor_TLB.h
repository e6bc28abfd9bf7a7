// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Client side of the scan engine component: the wrappers TGuardEngine and TScanner
// over the engine's interfaces, and the event sink that brings the scanner's events
// onto the thread that owns the wrapper (the window thread).

#include "engine/abi/GuardEngineQorIntf.h"

#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantList>

#include <functional>
#include <stdexcept>

namespace GuardEngineQor_TLB {

using namespace GuardEngineQor;

// A failure result of a component call.
class EOleSysError : public std::runtime_error {
public:
    EOleSysError(const std::string &what, HRESULT code) : std::runtime_error(what), FErrorCode(code) {}
    HRESULT ErrorCode() const { return FErrorCode; }

private:
    HRESULT FErrorCode;
};

// A wrapper used while it is not connected and cannot connect.
class EAssertionFailed : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

enum TConnectKind { ckRunningOrNew, ckNewInstance, ckRunningInstance };

struct TServerData {
    GUID ClassID;
    GUID IntfIID;
    GUID EventIID;
};

class TOleServer;

// The sink advised on a server's event connection point: an IDispatch whose Invoke
// puts the arguments back into declaration order and hands them to its wrapper.
class TServerEventDispatch final : public IDispatch {
public:
    explicit TServerEventDispatch(TOleServer *server, const GUID &eventIID);

    HRESULT QueryInterface(const GUID &iid, void **out) override;
    std::uint32_t AddRef() override;
    std::uint32_t Release() override;
    HRESULT GetTypeInfoCount(std::uint32_t *count) override;
    HRESULT GetTypeInfo(std::uint32_t, std::uint32_t, void **info) override;
    HRESULT GetIDsOfNames(const GUID &, char16_t **, std::uint32_t, std::uint32_t, DISPID *) override;
    HRESULT Invoke(DISPID member, const GUID &iid, std::uint32_t lcid, std::uint16_t flags, DISPPARAMS *params,
                   VARIANT *result, void *excepInfo, std::uint32_t *argErr) override;

    // The wrapper is gone (or has moved on to another server): later events are swallowed.
    void ServerDisconnect() { FServer = nullptr; }
    TOleServer *Server() const { return FServer; }

private:
    ~TServerEventDispatch() = default;
    void Deliver(DISPID member, const QVariantList &args);

    std::atomic<std::uint32_t> FRefCount{1};
    TOleServer *FServer; // touched on the owning thread only
    GUID FEventIID;
};

// Base of the component wrappers.
class TOleServer : public QObject {
    Q_OBJECT
public:
    explicit TOleServer(QObject *AOwner = nullptr);
    ~TOleServer() override;

    TConnectKind ConnectKind = ckRunningOrNew;
    bool AutoConnect = false;

    virtual void Connect() = 0;
    virtual void Disconnect() = 0;

    // Event-dispatch step: dispatch identifier and arguments in declaration order.
    virtual void InvokeEvent(DISPID DispID, const QVariantList &Params);

protected:
    virtual void InitServerData() = 0;
    // The server object of the class, as its IUnknown (reference owned by the caller).
    virtual IUnknown *GetServer();

    void ConnectEvents(IUnknown *obj);
    void DisconnectEvents(IUnknown *obj);

    TServerData FServerData{};
    TServerEventDispatch *FEventDispatch = nullptr;
    std::uint32_t FEventsConnection = 0;
};

class TGuardEngine : public TOleServer {
    Q_OBJECT
public:
    explicit TGuardEngine(QObject *AOwner = nullptr);
    ~TGuardEngine() override;

    void Connect() override;
    void ConnectTo(_GuardEngine *svrIntf);
    void Disconnect() override;

    _GuardEngine *DefaultInterface();
    // Whether an engine object is held (asking never connects).
    bool Connected() const { return FIntf != nullptr; }

    // The returned scanner carries one reference for the caller.
    _Scanner *GetScanner();
    void ShowMonitor();
    void HideMonitor();

protected:
    void InitServerData() override;

private:
    _GuardEngine *FIntf = nullptr;
};

// What the last scan left out because of the engine's limits (IScanSummary).
struct TScanLimitSummary {
    bool FilesLimit = false; // a category had more files than the engine collects
    bool TimeLimit = false;  // the scan's time ran out
    qint64 FilesLeft = 0;    // files left unscanned because of them
    bool AtLeast = false;    // FilesLeft is only a lower bound
    bool Reached() const { return FilesLimit || TimeLimit; }
};

class TScanner;
using TScannerOnProblem = std::function<void(TScanner *ASender, const QString &Id, const QString &Category,
                                             const QString &Item)>;
using TScannerOnOK = std::function<void(TScanner *ASender, const QString &Category, const QString &Item)>;
using TScannerOnProgress = std::function<void(TScanner *ASender, const QString &CurrentItem, float ProgressPercent)>;

class TScanner : public TOleServer {
    Q_OBJECT
public:
    explicit TScanner(QObject *AOwner = nullptr);
    ~TScanner() override;

    void Connect() override;
    void ConnectTo(_Scanner *svrIntf);
    void Disconnect() override;

    _Scanner *DefaultInterface();
    // Whether a scanner object is held (asking never connects).
    bool Connected() const { return FIntf != nullptr; }

    void Scan();
    void StopScan();
    void Reset();
    void Repair(const QString &Ids);
    void Ingore(const QString &Ids);
    QString GetIngoreList();
    QVariant RemoveIngore(const QString &Keys);
    // Of the last scan that reached its end; an engine that does not tell reports no limit.
    TScanLimitSummary GetLimitSummary();

    TScannerOnProblem OnProblem;
    TScannerOnOK OnOK;
    TScannerOnProgress OnProgress;

    void InvokeEvent(DISPID DispID, const QVariantList &Params) override;

protected:
    void InitServerData() override;

private:
    _Scanner *FIntf = nullptr;
};

// Helpers shared with other hosts of the component model.
BSTR ToBstr(const QString &s);          // caller frees with SysFreeString
QString FromBstr(const char16_t *s);    // null is the empty text
QVariant FromVariant(const VARIANT &v); // follows references
// Full paths of the libraries registered for a class, in the order the records are read
// (the user's own first, then the system's); empty when the class is not registered.
QStringList RegisteredLibraries(const GUID &clsid);
// The first of them that loads as a component library, empty when none does.
QString RegisteredLibrary(const GUID &clsid);

} // namespace GuardEngineQor_TLB
