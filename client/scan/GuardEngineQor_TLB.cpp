// SPDX-License-Identifier: GPL-2.0-or-later
#include "GuardEngineQor_TLB.h"

#include "platform/Platform.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QThread>

#include <dlfcn.h>

namespace GuardEngineQor_TLB {

namespace {

// GuidToText fills the 39-byte buffer; the text, read as Latin-1, names the record file in
// RegisteredLibraries.
QString GuidText(const GUID &g)
{
    char text[39];
    GuidToText(g, text);
    return QString::fromLatin1(text);
}

// The text is cut at 159 bytes, and the code prints as eight hex digits: a code of 0x80070005
// gives "Scan failed (0x80070005)".
[[noreturn]] void RaiseHResult(const char *what, HRESULT hr)
{
    char text[160];
    std::snprintf(text, sizeof text, "%s failed (0x%08X)", what, static_cast<unsigned>(hr));
    throw EOleSysError(text, hr);
}

// Only codes that Failed reports as failures throw; other success codes pass.
void Check(HRESULT hr, const char *what)
{
    if (Failed(hr))
        RaiseHResult(what, hr);
}

// Owns a text handed to a component for the length of one call.
class TBstrArg {
public:
    // The text is made with ToBstr and freed when the call's scope ends, including when Check
    // throws.
    explicit TBstrArg(const QString &s) : FText(ToBstr(s)) {}
    ~TBstrArg() { SysFreeString(FText); }
    // Copying is removed, so the text is freed exactly once.
    TBstrArg(const TBstrArg &) = delete;
    TBstrArg &operator=(const TBstrArg &) = delete;
    BSTR get() const { return FText; }

private:
    BSTR FText;
};

// Libraries stay loaded for the life of the process: objects and late events of a
// component may outlive every wrapper that used it.
void *LoadComponentLibrary(const QString &path)
{
    // The lock and table are shared by all threads; each path is opened once and its handle
    // reused.
    static QMutex lock;
    static QHash<QString, void *> loaded;
    QMutexLocker locker(&lock);
    if (void *h = loaded.value(path))
        return h;
    // RTLD_NOW resolves all symbols at load time, so a missing dependency fails here; a failed
    // load is not stored, and a later call tries again.
    void *h = ::dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
    if (h)
        loaded.insert(path, h);
    return h;
}

void WriteComponentSkipped(const QString &path)
{
    qWarning("component library skipped (it does not load): %s", qPrintable(path));
}

QStringList RecordFolders()
{
    // The platform's records folder is searched first, then "Qor/components/" under each absolute
    // XDG_DATA_DIRS entry; relative entries are skipped.
    QStringList folders{qor::platform::ComponentRecordsFolder()};
    QString dirs = qEnvironmentVariable("XDG_DATA_DIRS");
    // The XDG default when the variable is unset or empty.
    if (dirs.isEmpty())
        dirs = QStringLiteral("/usr/local/share:/usr/share");
    for (const QString &d : dirs.split(QLatin1Char(':'), Qt::SkipEmptyParts))
        if (QDir::isAbsolutePath(d))
            folders << QDir::cleanPath(d) + QStringLiteral("/Qor/components/");
    return folders;
}

} // namespace

BSTR ToBstr(const QString &s)
{
    // The length comes from the QString, so embedded NUL characters are kept; size() counts the
    // same UTF-16 units utf16() gives.
    return SysAllocStringLen(reinterpret_cast<const char16_t *>(s.utf16()), static_cast<std::uint32_t>(s.size()));
}

QString FromBstr(const char16_t *s)
{
    // A null text reads as an empty QString.
    if (!s)
        return {};
    // The length comes from SysStringLen, not from a terminator.
    return QString::fromUtf16(s, static_cast<qsizetype>(SysStringLen(s)));
}

QVariant FromVariant(const VARIANT &v)
{
    // A by-reference value is followed one level (VT_VARIANT recurses), and a null reference gives
    // an invalid QVariant.
    if (v.vt & VT_BYREF) {
        if (!v.pvarVal)
            return {};
        switch (v.vt & ~VT_BYREF) {
        case VT_VARIANT: return FromVariant(*v.pvarVal);
        case VT_BSTR: return FromBstr(*v.pbstrVal);
        case VT_I4: return *v.plVal;
        case VT_R4: return *v.pfltVal;
        case VT_R8: return *v.pdblVal;
        default: return {};
        }
    }
    // Any other type, VT_BOOL by reference included, gives an invalid QVariant.
    switch (v.vt) {
    case VT_BSTR: return FromBstr(v.bstrVal);
    case VT_I4: return v.lVal;
    case VT_R4: return v.fltVal;
    case VT_R8: return v.dblVal;
    // Any non-zero value is true.
    case VT_BOOL: return v.boolVal != 0;
    default: return {};
    }
}

QStringList RegisteredLibraries(const GUID &clsid)
{
    // Each folder may hold "<GUID text>.component"; of its first 64 KiB, the first "Library=" line
    // is trimmed and kept when absolute and not yet listed, so folder order sets search order.
    const QString name = GuidText(clsid) + QStringLiteral(".component");
    QStringList libraries;
    for (const QString &folder : RecordFolders()) {
        QFile f(folder + name);
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const QList<QByteArray> lines = f.read(64 * 1024).split('\n');
        for (const QByteArray &line : lines) {
            if (line.startsWith("Library=")) {
                const QString path = QString::fromUtf8(line.mid(8)).trimmed();
                if (QDir::isAbsolutePath(path) && !libraries.contains(path))
                    libraries << path;
                // Only the first Library= line of a file counts.
                break;
            }
        }
    }
    return libraries;
}

QString RegisteredLibrary(const GUID &clsid)
{
    // The first listed library that loads and exports DllGetClassObject wins; an empty text means
    // none did.
    for (const QString &path : RegisteredLibraries(clsid))
        if (void *lib = LoadComponentLibrary(path); lib && ::dlsym(lib, "DllGetClassObject"))
            return path;
    return {};
}

// ---- Event sink ---------------------------------------------------------------------------

TServerEventDispatch::TServerEventDispatch(TOleServer *server, const GUID &eventIID)
    : FServer(server), FEventIID(eventIID)
{
}

// The sink answers as IUnknown, IDispatch and the event interface it was made for, so the
// connection point accepts it as that interface.
HRESULT TServerEventDispatch::QueryInterface(const GUID &iid, void **out)
{
    if (!out)
        return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IDispatch || iid == FEventIID) {
        *out = static_cast<IDispatch *>(this);
        AddRef();
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

std::uint32_t TServerEventDispatch::AddRef() { return ++FRefCount; }

std::uint32_t TServerEventDispatch::Release()
{
    // The last Release deletes the sink; queued calls hold references through TSinkRef, so the
    // sink lives until they have run.
    const std::uint32_t n = --FRefCount;
    if (n == 0)
        delete this;
    return n;
}

// No type information is offered; events are told apart only by DISPID in InvokeEvent.
HRESULT TServerEventDispatch::GetTypeInfoCount(std::uint32_t *count)
{
    if (count)
        *count = 0;
    return S_OK;
}

HRESULT TServerEventDispatch::GetTypeInfo(std::uint32_t, std::uint32_t, void **info)
{
    if (info)
        *info = nullptr;
    return E_NOTIMPL;
}

// Names are never resolved; events arrive by DISPID alone.
HRESULT TServerEventDispatch::GetIDsOfNames(const GUID &, char16_t **, std::uint32_t, std::uint32_t, DISPID *)
{
    return E_NOTIMPL;
}

HRESULT TServerEventDispatch::Invoke(DISPID member, const GUID &, std::uint32_t, std::uint16_t, DISPPARAMS *params,
                                     VARIANT *, void *, std::uint32_t *)
{
    QVariantList args;
    if (params && params->rgvarg) {
        const std::uint32_t count = params->cArgs;
        // named is capped at count, so a larger cNamedArgs cannot index past rgvarg. With three
        // positional arguments, rgvarg[2] becomes args[0] and rgvarg[0] becomes args[2].
        const std::uint32_t named = std::min(params->cNamedArgs, count);
        args.resize(static_cast<qsizetype>(count));
        // Named arguments come first in the call's list and go to the place their
        // identifier names; the positional ones follow, last argument first.
        for (std::uint32_t i = 0; i < named; ++i) {
            // A named argument without an id table, or with an id outside 0 to count-1, is
            // dropped, leaving its slot an invalid QVariant.
            const DISPID at = params->rgdispidNamedArgs ? params->rgdispidNamedArgs[i] : -1;
            if (at >= 0 && static_cast<std::uint32_t>(at) < count)
                args[at] = FromVariant(params->rgvarg[i]);
        }
        // With count 3 and one named argument, rgvarg[0] goes to its named place, and rgvarg[2]
        // and rgvarg[1] fill args[0] and args[1].
        const std::uint32_t positional = count - named;
        for (std::uint32_t i = 0; i < positional; ++i)
            args[static_cast<qsizetype>(i)] = FromVariant(params->rgvarg[count - 1 - i]);
        // Arguments passed by reference are handed back unchanged: the handlers take copies.
    }
    Deliver(member, args);
    // Success is always reported to the component, even when no handler ran or a handler threw.
    return S_OK;
}

void TServerEventDispatch::Deliver(DISPID member, const QVariantList &args)
{
    QCoreApplication *app = QCoreApplication::instance();
    // Without an application object there is no thread to deliver to, so the event is dropped.
    if (!app)
        return;
    if (QThread::currentThread() == app->thread()) {
        // An empty FServer drops the event; a handler's exception is swallowed so none crosses
        // back into the component.
        if (TOleServer *server = FServer) {
            try {
                server->InvokeEvent(member, args);
            } catch (...) {
            }
        }
        return;
    }
    // From a thread of the component: queue onto the window thread. The sink stays
    // alive until the call has run (or was dropped); the wrapper is looked up only then.
    struct TSinkRef {
        // Copies add a reference too, because the lambda and every copy of it release one in their
        // destructors.
        explicit TSinkRef(TServerEventDispatch *s) : p(s) { p->AddRef(); }
        TSinkRef(const TSinkRef &o) : p(o.p) { p->AddRef(); }
        TSinkRef &operator=(const TSinkRef &) = delete;
        ~TSinkRef() { p->Release(); }
        TServerEventDispatch *p;
    };
    // The lambda runs on the application's thread through the event loop; args is captured by
    // value, so the component's VARIANTs need not outlive this call.
    QMetaObject::invokeMethod(
        app,
        [ref = TSinkRef(this), member, args] {
            if (TOleServer *server = ref.p->FServer) {
                try {
                    server->InvokeEvent(member, args);
                } catch (...) {
                }
            }
        },
        Qt::QueuedConnection);
}

// ---- TOleServer ---------------------------------------------------------------------------

TOleServer::TOleServer(QObject *AOwner) : QObject(AOwner) {}

TOleServer::~TOleServer()
{
    // The sink is detached before this reference is released, so events still queued find no
    // wrapper once this object is gone.
    if (FEventDispatch) {
        FEventDispatch->ServerDisconnect();
        FEventDispatch->Release();
        FEventDispatch = nullptr;
    }
}

// The base ignores every event; TScanner overrides it.
void TOleServer::InvokeEvent(DISPID, const QVariantList &) {}

IUnknown *TOleServer::GetServer()
{
    // A record whose library is gone or does not load (a copy removed without
    // unregistering it) does not hide a later record of the same class.
    const QStringList paths = RegisteredLibraries(FServerData.ClassID);
    // A class with no record at all raises REGDB_E_CLASSNOTREG, unlike records whose libraries all
    // fail.
    if (paths.isEmpty())
        RaiseHResult("Class not registered", REGDB_E_CLASSNOTREG);
    void *lib = nullptr;
    for (const QString &path : paths) {
        lib = LoadComponentLibrary(path);
        if (lib && ::dlsym(lib, "DllGetClassObject"))
            break;
        // Each rejected library is logged and the next record tried.
        WriteComponentSkipped(path);
        lib = nullptr;
    }
    if (!lib)
        RaiseHResult("Component library could not be loaded", CLASS_E_CLASSNOTAVAILABLE);

    IUnknown *unk = nullptr;
    // ckRunningOrNew asks for a running object first and otherwise creates one; ckRunningInstance
    // raises instead of creating; other kinds create directly.
    if (ConnectKind == ckRunningOrNew || ConnectKind == ckRunningInstance) {
        if (auto running = reinterpret_cast<DllGetRunningObjectFn>(::dlsym(lib, "DllGetRunningObject"))) {
            // Success without an object counts as no running object.
            if (running(&FServerData.ClassID, &unk) == S_OK && unk)
                return unk;
            unk = nullptr;
        }
        if (ConnectKind == ckRunningInstance)
            RaiseHResult("No running object of the class", CLASS_E_CLASSNOTAVAILABLE);
    }
    auto getClassObject = reinterpret_cast<DllGetClassObjectFn>(::dlsym(lib, "DllGetClassObject"));
    if (!getClassObject)
        RaiseHResult("Component library has no class objects", CLASS_E_CLASSNOTAVAILABLE);
    IClassFactory *factory = nullptr;
    Check(getClassObject(&FServerData.ClassID, &IID_IClassFactory, reinterpret_cast<void **>(&factory)),
          "DllGetClassObject");
    if (!factory)
        RaiseHResult("DllGetClassObject", E_POINTER);
    // The factory is released before the result is checked, so it is let go on failure too.
    const HRESULT hr = factory->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void **>(&unk));
    factory->Release();
    Check(hr, "CreateInstance");
    // A success code without an object still raises.
    if (!unk)
        RaiseHResult("CreateInstance", E_POINTER);
    return unk;
}

void TOleServer::ConnectEvents(IUnknown *obj)
{
    IConnectionPointContainer *container = nullptr;
    Check(obj->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void **>(&container)),
          "Connection point container");
    IConnectionPoint *point = nullptr;
    // The container is released before Check, so a throw does not keep it.
    const HRESULT hr = container->FindConnectionPoint(FServerData.EventIID, &point);
    container->Release();
    Check(hr, "FindConnectionPoint");
    // A fresh sink per connection: calls still on their way from an earlier server
    // find their sink detached and are dropped.
    auto *sink = new TServerEventDispatch(this, FServerData.EventIID);
    std::uint32_t cookie = 0;
    const HRESULT advised = point->Advise(static_cast<IDispatch *>(sink), &cookie);
    point->Release();
    // On a failed Advise the new sink is detached and released before the raise, and
    // FEventDispatch keeps its earlier value.
    if (Failed(advised)) {
        sink->ServerDisconnect();
        sink->Release();
        RaiseHResult("Advise", advised);
    }
    // The cookie is kept for Unadvise in DisconnectEvents.
    FEventDispatch = sink;
    FEventsConnection = cookie;
}

void TOleServer::DisconnectEvents(IUnknown *obj)
{
    if (FEventDispatch) {
        // The sink is detached first, so queued calls are dropped even when Unadvise cannot run
        // (no object or no container).
        FEventDispatch->ServerDisconnect();
        IConnectionPointContainer *container = nullptr;
        if (obj && Succeeded(obj->QueryInterface(IID_IConnectionPointContainer,
                                                 reinterpret_cast<void **>(&container)))) {
            IConnectionPoint *point = nullptr;
            if (Succeeded(container->FindConnectionPoint(FServerData.EventIID, &point)) && point) {
                point->Unadvise(FEventsConnection);
                point->Release();
            }
            container->Release();
        }
        // Only the wrapper's reference goes here; the sink lives on while queued calls still hold
        // it.
        FEventDispatch->Release();
        FEventDispatch = nullptr;
        FEventsConnection = 0;
    }
}

// ---- TGuardEngine -------------------------------------------------------------------------

TGuardEngine::TGuardEngine(QObject *AOwner) : TOleServer(AOwner) { InitServerData(); }

TGuardEngine::~TGuardEngine() { Disconnect(); }

// The engine has no event interface (GUID_NULL), and its Connect never calls ConnectEvents.
void TGuardEngine::InitServerData() { FServerData = {CLASS_GuardEngine, IID__GuardEngine, GUID_NULL}; }

void TGuardEngine::Connect()
{
    // An existing connection is kept; Disconnect first to reconnect.
    if (FIntf)
        return;
    IUnknown *punk = GetServer();
    _GuardEngine *intf = nullptr;
    const HRESULT hr = punk->QueryInterface(IID__GuardEngine, reinterpret_cast<void **>(&intf));
    // The IUnknown from GetServer is released after the query; the wrapper keeps only the
    // _GuardEngine reference.
    punk->Release();
    Check(hr, "QueryInterface(_GuardEngine)");
    FIntf = intf;
}

void TGuardEngine::ConnectTo(_GuardEngine *svrIntf)
{
    // Its own reference is added, so the caller keeps theirs; a null interface leaves the wrapper
    // disconnected.
    Disconnect();
    if (svrIntf)
        svrIntf->AddRef();
    FIntf = svrIntf;
}

void TGuardEngine::Disconnect()
{
    if (FIntf) {
        FIntf->Release();
        FIntf = nullptr;
    }
}

_GuardEngine *TGuardEngine::DefaultInterface()
{
    // Connects on first use; Connect throws on failure, so this raise is reached only when it
    // returns with no interface.
    if (!FIntf)
        Connect();
    if (!FIntf)
        throw EAssertionFailed("DefaultInterface is NULL. Component is not connected to Server. You must call "
                               "\"Connect\" or \"ConnectTo\" before this operation");
    return FIntf;
}

_Scanner *TGuardEngine::GetScanner()
{
    _Scanner *scanner = nullptr;
    // Under COM rules the returned interface carries a reference that the caller must release.
    Check(DefaultInterface()->GetScanner(&scanner), "GetScanner");
    if (!scanner)
        RaiseHResult("GetScanner", E_POINTER);
    return scanner;
}

void TGuardEngine::ShowMonitor() { Check(DefaultInterface()->ShowMonitor(), "ShowMonitor"); }
void TGuardEngine::HideMonitor() { Check(DefaultInterface()->HideMonitor(), "HideMonitor"); }

// ---- TScanner -----------------------------------------------------------------------------

TScanner::TScanner(QObject *AOwner) : TOleServer(AOwner) { InitServerData(); }

TScanner::~TScanner() { Disconnect(); }

// The scanner has an event interface, so its Connect also advises a sink.
void TScanner::InitServerData() { FServerData = {CLASS_Scanner, IID__Scanner, DIID___ScannerEvents}; }

void TScanner::Connect()
{
    if (FIntf)
        return;
    IUnknown *punk = GetServer();
    // Events are connected before the _Scanner query; if advising throws, the object is released
    // before the exception goes on.
    try {
        ConnectEvents(punk);
    } catch (...) {
        punk->Release();
        throw;
    }
    _Scanner *intf = nullptr;
    const HRESULT hr = punk->QueryInterface(IID__Scanner, reinterpret_cast<void **>(&intf));
    // A failed query undoes the event connection, and Check raises only after punk is released.
    if (Failed(hr))
        DisconnectEvents(punk);
    punk->Release();
    Check(hr, "QueryInterface(_Scanner)");
    FIntf = intf;
}

void TScanner::ConnectTo(_Scanner *svrIntf)
{
    Disconnect();
    if (!svrIntf)
        return;
    svrIntf->AddRef();
    FIntf = svrIntf;
    // FIntf is set before events are advised; if ConnectEvents throws, FIntf stays set with no
    // sink.
    ConnectEvents(FIntf);
}

void TScanner::Disconnect()
{
    if (FIntf) {
        // Events are disconnected while FIntf still holds the object.
        DisconnectEvents(FIntf);
        FIntf->Release();
        FIntf = nullptr;
    }
}

_Scanner *TScanner::DefaultInterface()
{
    if (!FIntf)
        Connect();
    if (!FIntf)
        throw EAssertionFailed("DefaultInterface is NULL. Component is not connected to Server. You must call "
                               "\"Connect\" or \"ConnectTo\" before this operation");
    return FIntf;
}

void TScanner::Scan() { Check(DefaultInterface()->Scan(), "Scan"); }
void TScanner::StopScan() { Check(DefaultInterface()->StopScan(), "StopScan"); }
void TScanner::Reset() { Check(DefaultInterface()->Reset(), "Reset"); }

void TScanner::Repair(const QString &Ids)
{
    // arg frees the text when Repair returns or throws.
    TBstrArg arg(Ids);
    Check(DefaultInterface()->Repair(arg.get()), "Repair");
}

void TScanner::Ingore(const QString &Ids)
{
    TBstrArg arg(Ids);
    Check(DefaultInterface()->Ingore(arg.get()), "Ingore");
}

QString TScanner::GetIngoreList()
{
    // The component's text is copied into a QString, then freed.
    BSTR out = nullptr;
    Check(DefaultInterface()->GetIngoreList(&out), "GetIngoreList");
    const QString result = FromBstr(out);
    SysFreeString(out);
    return result;
}

QVariant TScanner::RemoveIngore(const QString &Keys)
{
    TBstrArg arg(Keys);
    VARIANT out;
    // VariantInit before the call and VariantClear after the copy free whatever the component put
    // in out.
    VariantInit(&out);
    Check(DefaultInterface()->RemoveIngore(arg.get(), &out), "RemoveIngore");
    const QVariant result = FromVariant(out);
    VariantClear(&out);
    return result;
}

TScanLimitSummary TScanner::GetLimitSummary()
{
    IScanSummary *summary = nullptr;
    // A scanner without IScanSummary gives a default summary instead of an error.
    if (Failed(DefaultInterface()->QueryInterface(IID_IScanSummary, reinterpret_cast<void **>(&summary))) || !summary)
        return {};
    std::uint32_t reached = 0;
    std::int64_t left = 0;
    std::int32_t atLeast = 0;
    const HRESULT hr = summary->GetLimitSummary(&reached, &left, &atLeast);
    summary->Release();
    Check(hr, "GetLimitSummary");
    TScanLimitSummary result;
    result.FilesLimit = (reached & SCANLIMIT_FILES) != 0;
    result.TimeLimit = (reached & SCANLIMIT_TIME) != 0;
    // A negative count of files left becomes 0; -3 gives 0.
    result.FilesLeft = std::max<qint64>(0, left);
    result.AtLeast = atLeast != 0;
    return result;
}

void TScanner::InvokeEvent(DISPID DispID, const QVariantList &Params)
{
    // Missing parameters read as empty text, so a short argument list never indexes past its end.
    const auto text = [&Params](qsizetype i) { return i < Params.size() ? Params.at(i).toString() : QString(); };
    switch (DispID) {
    case DISPID_OnProblem:
        if (OnProblem)
            OnProblem(this, text(0), text(1), text(2));
        break;
    case DISPID_OnOK:
        if (OnOK)
            OnOK(this, text(0), text(1));
        break;
    case DISPID_OnProgress:
        // The second argument is read as the progress value, and 0 when it is missing.
        if (OnProgress)
            OnProgress(this, text(0), Params.size() > 1 ? Params.at(1).toFloat() : 0.0f);
        break;
    // Any other DISPID is ignored.
    default:
        break;
    }
}

} // namespace GuardEngineQor_TLB
