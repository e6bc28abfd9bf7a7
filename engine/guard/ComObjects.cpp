// SPDX-License-Identifier: GPL-2.0-or-later
// The component objects of the engine library and its C entry points.

#include "engine/abi/GuardEngineQorIntf.h"
#include "ScanCore.h"

#include "platform/Platform.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QRegularExpression>
#include <QSaveFile>
#include <QThread>

#include <dlfcn.h>
#include <unistd.h>

#include <map>
#include <vector>

using namespace GuardEngineQor;

namespace {

// Implements the engine library's component objects and its C entry points. DllGetClassObject
// hands out a TClassFactory, which returns either the one running TEngine of the process or a new
// TScannerObj that shares the engine's SignatureCache. A scanner runs each scan on its own
// QThread: the thread's callbacks record findings and the limit summary in a ScanShared block, and
// they fire OnProblem, OnOK and OnProgress to sinks advised through the scanner's embedded
// connection point. Repair and Ingore look up identifiers first in the current scan and then in
// the last scan saved by EngineStore. gObjects counts live engines and scanners so that
// DllCanUnloadNow can answer, and the register and unregister entry points write and remove one
// record file per class.
QString FromBstr(const char16_t *s)
{
    return s ? QString::fromUtf16(s, static_cast<qsizetype>(SysStringLen(s))) : QString();
}

// The length is given in UTF-16 units, so embedded zeros are kept. The caller owns the result,
// frees it with SysFreeString, and gets null when allocation fails.
BSTR ToBstr(const QString &s)
{
    return SysAllocStringLen(reinterpret_cast<const char16_t *>(s.utf16()), static_cast<std::uint32_t>(s.size()));
}

// Splits on commas, trims each piece, and drops empty and repeated pieces while keeping the order
// in which they first appear; for example " a, b,,a " gives ["a","b"].
QStringList SplitIds(const QString &ids)
{
    QStringList out;
    for (const QString &id : ids.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QString t = id.trimmed();
        if (!t.isEmpty() && !out.contains(t))
            out << t;
    }
    return out;
}

// Raised in the TEngine and TScannerObj constructors and lowered in their destructors; class
// factories are not counted. DllCanUnloadNow reports S_OK only when it is zero.
std::atomic<int> gObjects{0};

// Reference count that can refuse to revive an object already on its way out.
class RefCount {
public:
    std::uint32_t Add() { return ++FCount; }
    std::uint32_t Drop() { return --FCount; }
    // Adds a reference only while the count is above zero. compare_exchange_weak reloads n on
    // failure, so the loop retries with the current value. Once Drop has reached 0 and deletion
    // has begun, this returns false and the object is not brought back to life.
    bool AddIfAlive()
    {
        std::uint32_t n = FCount.load();
        while (n != 0)
            if (FCount.compare_exchange_weak(n, n + 1))
                return true;
        return false;
    }

private:
    // Starts at 1: the creator holds the first reference. That is why creators call
    // QueryInterface, which adds one, and then Release to hand exactly one reference to the
    // caller.
    std::atomic<std::uint32_t> FCount{1};
};

class TEngine;
QMutex gRunningLock;
// Guarded by gRunningLock and holds no reference of its own. It can point at an engine whose count
// has already dropped to zero but which has not yet cleared this pointer, which is why readers use
// AddRefIfAlive.
TEngine *gRunningEngine = nullptr;

// Fires the scanner's events to every advised sink.
class EventSource {
public:
    // Keeps its own reference to the sink. Cookies start at 1 and increase, so 0 is never handed
    // out.
    std::uint32_t Advise(IDispatch *sink)
    {
        std::lock_guard<std::mutex> lock(FLock);
        sink->AddRef();
        FSinks.emplace(++FNextCookie, sink);
        return FNextCookie;
    }
    // The sink is released after the lock is dropped, so a Release that calls back into this
    // source cannot deadlock.
    bool Unadvise(std::uint32_t cookie)
    {
        IDispatch *sink = nullptr;
        {
            std::lock_guard<std::mutex> lock(FLock);
            auto it = FSinks.find(cookie);
            if (it == FSinks.end())
                return false;
            sink = it->second;
            FSinks.erase(it);
        }
        sink->Release();
        return true;
    }
    // Takes all sinks out under the lock and releases them outside it, for the same reason as
    // Unadvise.
    void Clear()
    {
        std::map<std::uint32_t, IDispatch *> sinks;
        {
            std::lock_guard<std::mutex> lock(FLock);
            sinks.swap(FSinks);
        }
        for (auto &s : sinks)
            s.second->Release();
    }
    // Arguments in declaration order; they are passed last-first.
    void Fire(DISPID id, const std::vector<VARIANT> &args)
    {
        // Takes a snapshot of the sinks with an extra reference each, so a sink unadvised during
        // firing stays alive until its Invoke returns. Invoke runs outside the lock, so a sink may
        // Advise or Unadvise from inside it.
        std::vector<IDispatch *> sinks;
        {
            std::lock_guard<std::mutex> lock(FLock);
            for (auto &s : FSinks) {
                s.second->AddRef();
                sinks.push_back(s.second);
            }
        }
        // The copy is shallow, so text arguments still belong to the caller, who frees them after
        // Fire. For args {item, pct}, rgvarg[0] is pct and rgvarg[1] is item. Results of Invoke
        // are ignored.
        std::vector<VARIANT> reversed(args.rbegin(), args.rend());
        DISPPARAMS params{reversed.data(), nullptr, static_cast<std::uint32_t>(reversed.size()), 0};
        for (IDispatch *sink : sinks) {
            sink->Invoke(id, GUID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr);
            sink->Release();
        }
    }

private:
    std::mutex FLock;
    std::map<std::uint32_t, IDispatch *> FSinks;
    std::uint32_t FNextCookie = 0;
};

// The caller owns the text and frees it with VariantClear or FreeArgs.
VARIANT TextArg(const QString &s)
{
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BSTR;
    v.bstrVal = ToBstr(s);
    return v;
}

void FreeArgs(std::vector<VARIANT> &args)
{
    for (VARIANT &v : args)
        VariantClear(&v);
}

// State a scan shares with the thread that runs it.
struct ScanShared {
    // Guards findings and summary only; events has its own lock.
    std::mutex lock;
    // Keyed by finding id, so a later finding with the same id replaces the earlier one.
    QHash<QString, guard::Finding> findings;  // of the current scan
    guard::ScanSummary summary;               // of the last scan that reached its end
    EventSource events;
};

class TScannerObj;

// A dual interface of ours called through its table only: the dispatch
// members answer that nothing is there to look up or invoke by name.
template <class Interface>
class TTableOnly : public Interface {
public:
    // The base for interfaces called only through their virtual table: zero type descriptions, and
    // no lookup or invocation by name.
    HRESULT GetTypeInfoCount(std::uint32_t *count) override
    {
        if (count)
            *count = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(std::uint32_t, std::uint32_t, void **info) override
    {
        if (info)
            *info = nullptr;
        return E_NOTIMPL;
    }
    HRESULT GetIDsOfNames(const GUID &, char16_t **, std::uint32_t, std::uint32_t, DISPID *) override
    {
        return E_NOTIMPL;
    }
    HRESULT Invoke(DISPID, const GUID &, std::uint32_t, std::uint16_t, DISPPARAMS *, VARIANT *, void *,
                   std::uint32_t *) override
    {
        return DISP_E_MEMBERNOTFOUND;
    }

protected:
    ~TTableOnly() = default;
};


class TConnectionPoint final : public IConnectionPoint {
public:
    // Has no count of its own: AddRef and Release go to the owner, so holding the point keeps the
    // scanner alive.
    explicit TConnectionPoint(TScannerObj *owner) : FOwner(owner) {}
    HRESULT QueryInterface(const GUID &iid, void **out) override;
    std::uint32_t AddRef() override;
    std::uint32_t Release() override;
    HRESULT GetConnectionInterface(GUID *iid) override
    {
        if (!iid)
            return E_POINTER;
        *iid = DIID___ScannerEvents;
        return S_OK;
    }
    HRESULT GetConnectionPointContainer(IConnectionPointContainer **out) override;
    HRESULT Advise(IUnknown *sink, std::uint32_t *cookie) override;
    HRESULT Unadvise(std::uint32_t cookie) override;
    HRESULT EnumConnections(void **out) override
    {
        if (out)
            *out = nullptr;
        return E_NOTIMPL;
    }

private:
    TScannerObj *FOwner; // the point lives inside its scanner and shares its count
};

// Each interface is a separate base, so QueryInterface casts to give each its own table pointer.
// The scanner is deleted when the shared count kept in FRefs reaches zero.
class TScannerObj final : public TTableOnly<_Scanner>,
                          public IConnectionPointContainer,
                          public IScannerTools,
                          public IScanSummary {
public:
    explicit TScannerObj(std::shared_ptr<guard::SignatureCache> signatures)
        : FSignatures(std::move(signatures)), FShared(std::make_shared<ScanShared>()), FPoint(this)
    {
        ++gObjects;
    }

    // IUnknown
    HRESULT QueryInterface(const GUID &iid, void **out) override
    {
        if (!out)
            return E_POINTER;
        // IUnknown and IDispatch both answer with the _Scanner subobject, so the object's identity
        // is always that pointer.
        if (iid == IID_IUnknown || iid == IID_IDispatch || iid == IID__Scanner)
            *out = static_cast<_Scanner *>(this);
        else if (iid == IID_IConnectionPointContainer)
            *out = static_cast<IConnectionPointContainer *>(this);
        else if (iid == IID_IScannerTools)
            *out = static_cast<IScannerTools *>(this);
        else if (iid == IID_IScanSummary)
            *out = static_cast<IScanSummary *>(this);
        else {
            *out = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    std::uint32_t AddRef() override { return FRefs.Add(); }
    std::uint32_t Release() override
    {
        const std::uint32_t n = FRefs.Drop();
        if (n == 0)
            delete this;
        return n;
    }

    // _Scanner
    HRESULT Scan() override
    {
        // FCallLock serialises Scan, Reset and SetTargets. While a scan runs, this returns S_FALSE
        // and starts nothing; a finished thread is joined and deleted before the next one is made.
        std::lock_guard<std::mutex> guard(FCallLock);
        if (FThread && FThread->isRunning())
            return S_FALSE;
        JoinThread();
        FStop = false;
        {
            std::lock_guard<std::mutex> lock(FShared->lock);
            FShared->findings.clear();
            FShared->summary = {};
        }
        // The thread captures its own shared_ptrs and a snapshot of the targets, so a SetTargets
        // call during a scan affects only the next scan. stop points into this object; it stays
        // valid because the destructor joins the thread first.
        auto shared = FShared;
        auto signatures = FSignatures;
        const QStringList targets = FTargets;
        std::atomic<bool> *stop = &FStop;
        FThread = QThread::create([shared, signatures, targets, stop] {
            guard::ScanEvents events;
            events.progress = [shared](const QString &item, float pct) {
                // At progress 1.0 the current findings are saved as the last scan before the event
                // fires. A host that reacts to the final progress can then repair or trust by
                // those identifiers.
                if (pct >= 1.0f) {
                    // The end of the scan: its findings are the last scan's before
                    // anyone hears of it (repair and trust go by them).
                    QList<guard::Finding> found;
                    {
                        std::lock_guard<std::mutex> lock(shared->lock);
                        found = shared->findings.values();
                    }
                    guard::EngineStore().SaveLastScan(found);
                }
                // Declaration order is item then percent as VT_R4; Fire passes them last-first.
                std::vector<VARIANT> args{TextArg(item)};
                VARIANT p;
                VariantInit(&p);
                p.vt = VT_R4;
                p.fltVal = pct;
                args.push_back(p);
                shared->events.Fire(DISPID_OnProgress, args);
                FreeArgs(args);
            };
            events.problem = [shared](const guard::Finding &f) {
                {
                    std::lock_guard<std::mutex> lock(shared->lock);
                    shared->findings.insert(f.id, f);
                }
                // The category goes out as decimal text, for example 3 becomes "3".
                std::vector<VARIANT> args{TextArg(f.id), TextArg(QString::number(f.category)), TextArg(f.Item())};
                shared->events.Fire(DISPID_OnProblem, args);
                FreeArgs(args);
            };
            events.categoryDone = [shared](int category) {
                // OnOK carries an empty item text.
                std::vector<VARIANT> args{TextArg(QString::number(category)), TextArg(QString())};
                shared->events.Fire(DISPID_OnOK, args);
                FreeArgs(args);
            };
            // Before the end is heard of: a host asks for it when the progress reaches 1.0.
            events.finished = [shared](const guard::ScanSummary &summary) {
                std::lock_guard<std::mutex> lock(shared->lock);
                shared->summary = summary;
            };
            {
                // The signatures are held for the scan only; the engine keeps them for the next.
                guard::QuickScan scan(signatures->Acquire(), *stop, events, targets, guard::ConfiguredLimits());
                // Blocks this worker thread until the walk ends or stop is set. Its returned list
                // is saved as the last scan as well.
                const QList<guard::Finding> found = scan.Run();
                guard::EngineStore().SaveLastScan(found);
            }
            signatures->Touch();
        });
        // Returns at once; results arrive only through events and the shared state.
        FThread->start();
        return S_OK;
    }
    // Takes no lock and does not wait: it only raises the flag that the running scan reads.
    HRESULT StopScan() override
    {
        FStop = true;
        return S_OK;
    }
    // Blocks until any running worker has exited. It then clears the flag so the next Scan starts
    // normally, and locks FCallLock before FShared->lock.
    HRESULT Reset() override
    {
        std::lock_guard<std::mutex> guard(FCallLock);
        FStop = true;
        JoinThread();
        FStop = false;
        std::lock_guard<std::mutex> lock(FShared->lock);
        FShared->findings.clear();
        FShared->summary = {};
        return S_OK;
    }
    // Each id is looked up in the current scan first, then in the saved last scan, which is loaded
    // at most once. Unknown ids and failed quarantines both count as failures. For example "a,b",
    // with a current and b unknown, quarantines a and returns E_FAIL; an empty list returns S_OK.
    HRESULT Repair(BSTR Ids) override
    {
        const QStringList ids = SplitIds(FromBstr(Ids));
        guard::EngineStore store;
        QHash<QString, guard::Finding> last;
        bool lastLoaded = false;
        int failed = 0;
        for (const QString &id : ids) {
            guard::Finding f;
            if (!Lookup(id, &f)) {
                if (!lastLoaded) {
                    last = store.LoadLastScan();
                    lastLoaded = true;
                }
                if (!last.contains(id)) {
                    ++failed;
                    continue;
                }
                f = last.value(id);
            }
            QString error;
            if (!store.Quarantine(f, &error))
                ++failed;
        }
        // A finding left in place is a failure the caller must hear of.
        return failed == 0 ? S_OK : E_FAIL;
    }
    HRESULT Ingore(BSTR Ids) override
    {
        const QStringList ids = SplitIds(FromBstr(Ids));
        guard::EngineStore store;
        const QHash<QString, guard::Finding> last = store.LoadLastScan();
        // Only what the last scan found can be trusted: an identifier is a hash of a
        // place and a signature, so any other would let a caller trust ahead of time
        // what a later scan would find.
        QList<guard::Finding> list;
        for (const QString &id : ids) {
            guard::Finding f;
            // The comma expression copies from the saved scan only when the id is there; a
            // successful Lookup has already filled f.
            if (Lookup(id, &f) || (last.contains(id) && (f = last.value(id), true)))
                list << f;
        }
        // With no ids this is S_OK. With ids of which none is known it is E_INVALIDARG. Unknown
        // ids among known ones are dropped without an error.
        if (list.isEmpty())
            return ids.isEmpty() ? S_OK : E_INVALIDARG;
        return store.AddTrusted(list) ? S_OK : E_FAIL;
    }
    HRESULT GetIngoreList(BSTR *retval) override
    {
        if (!retval)
            return E_POINTER;
        QString text;
        // One line per trusted item: id, tab, item text (empty when the finding has no title),
        // line feed.
        for (const guard::Finding &f : guard::EngineStore().Trusted())
            text += f.id + QLatin1Char('\t') + (f.title.isEmpty() ? QString() : f.Item()) + QLatin1Char('\n');
        *retval = ToBstr(text);
        return S_OK;
    }
    HRESULT RemoveIngore(BSTR Keys, VARIANT *retval) override
    {
        // Always S_OK; the number of entries removed comes back as a VT_I4 when retval is given.
        const int removed = guard::EngineStore().RemoveTrusted(SplitIds(FromBstr(Keys)));
        if (retval) {
            VariantInit(retval);
            retval->vt = VT_I4;
            retval->lVal = removed;
        }
        return S_OK;
    }

    // IConnectionPointContainer
    HRESULT EnumConnectionPoints(void **out) override
    {
        if (out)
            *out = nullptr;
        return E_NOTIMPL;
    }
    // Only the scanner events interface has a point; the embedded point is returned with a
    // reference on the scanner.
    HRESULT FindConnectionPoint(const GUID &iid, IConnectionPoint **out) override
    {
        if (!out)
            return E_POINTER;
        if (!(iid == DIID___ScannerEvents)) {
            *out = nullptr;
            return CONNECT_E_NOCONNECTION;
        }
        FPoint.AddRef();
        *out = &FPoint;
        return S_OK;
    }

    // IScannerTools
    HRESULT SetTargets(BSTR folders) override
    {
        // Relative paths are dropped without error and the rest are normalised by cleanPath. The
        // list is read at the next Scan.
        std::lock_guard<std::mutex> guard(FCallLock);
        FTargets.clear();
        for (const QString &f : FromBstr(folders).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            if (QDir::isAbsolutePath(f))
                FTargets << QDir::cleanPath(f);
        return S_OK;
    }
    HRESULT GetQuarantineList(BSTR *retval) override
    {
        if (!retval)
            return E_POINTER;
        QString text;
        // One line per quarantined item: id, tab, original path, tab, item text, line feed.
        for (const guard::Finding &f : guard::EngineStore().Quarantined())
            text += f.id + QLatin1Char('\t') + f.path + QLatin1Char('\t') + f.Item() + QLatin1Char('\n');
        *retval = ToBstr(text);
        return S_OK;
    }
    HRESULT Restore(BSTR Ids) override
    {
        guard::EngineStore store;
        bool ok = true;
        // ok stays on the right, so Restore is still called for every id after a failure.
        for (const QString &id : SplitIds(FromBstr(Ids)))
            ok = store.Restore(id, nullptr) && ok;
        return ok ? S_OK : E_FAIL;
    }

    // IScanSummary
    HRESULT GetLimitSummary(std::uint32_t *reached, std::int64_t *filesLeft, std::int32_t *atLeast) override
    {
        if (!reached || !filesLeft || !atLeast)
            return E_POINTER;
        std::lock_guard<std::mutex> lock(FShared->lock);
        // The flags are combined, so a scan that hit both the files limit and the time limit
        // reports 3.
        const guard::ScanSummary &s = FShared->summary;
        *reached = (s.filesLimit ? SCANLIMIT_FILES : 0u) | (s.timeLimit ? SCANLIMIT_TIME : 0u);
        *filesLeft = s.filesLeft;
        *atLeast = s.atLeast ? 1 : 0;
        return S_OK;
    }

    // Asks the sink for the events interface, then for IDispatch. The source keeps its own
    // reference, so the one from QueryInterface is released here.
    HRESULT AdviseSink(IUnknown *sink, std::uint32_t *cookie)
    {
        if (!sink || !cookie)
            return E_POINTER;
        IDispatch *disp = nullptr;
        if (Failed(sink->QueryInterface(DIID___ScannerEvents, reinterpret_cast<void **>(&disp))) || !disp)
            if (Failed(sink->QueryInterface(IID_IDispatch, reinterpret_cast<void **>(&disp))) || !disp)
                return CONNECT_E_CANNOTCONNECT;
        *cookie = FShared->events.Advise(disp);
        disp->Release();
        return S_OK;
    }
    HRESULT UnadviseSink(std::uint32_t cookie)
    {
        return FShared->events.Unadvise(cookie) ? S_OK : CONNECT_E_NOCONNECTION;
    }

private:
    // The worker is stopped and joined before the sinks are released, so no event fires after
    // Clear. The order of these steps matters.
    ~TScannerObj()
    {
        FStop = true;
        JoinThread();
        FShared->events.Clear();
        --gObjects;
    }
    // Waits for the worker to finish. It is called under FCallLock or from the destructor.
    void JoinThread()
    {
        if (FThread) {
            FThread->wait();
            delete FThread;
            FThread = nullptr;
        }
    }
    // Searches the current scan only, copying the finding under the lock.
    bool Lookup(const QString &id, guard::Finding *f)
    {
        std::lock_guard<std::mutex> lock(FShared->lock);
        auto it = FShared->findings.constFind(id);
        if (it == FShared->findings.constEnd())
            return false;
        *f = *it;
        return true;
    }

    RefCount FRefs;
    std::shared_ptr<guard::SignatureCache> FSignatures;
    std::shared_ptr<ScanShared> FShared;
    TConnectionPoint FPoint;
    std::mutex FCallLock;
    // Read by the worker through a pointer; set by StopScan, Reset and the destructor.
    std::atomic<bool> FStop{false};
    // Owned here; deleted only after wait, in JoinThread.
    QThread *FThread = nullptr;
    QStringList FTargets;
};

HRESULT TConnectionPoint::QueryInterface(const GUID &iid, void **out)
{
    if (!out)
        return E_POINTER;
    // The container is not reachable through QueryInterface; GetConnectionPointContainer gives it.
    if (iid == IID_IUnknown || iid == IID_IConnectionPoint) {
        *out = static_cast<IConnectionPoint *>(this);
        AddRef();
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}
std::uint32_t TConnectionPoint::AddRef() { return FOwner->AddRef(); }
std::uint32_t TConnectionPoint::Release() { return FOwner->Release(); }
HRESULT TConnectionPoint::GetConnectionPointContainer(IConnectionPointContainer **out)
{
    if (!out)
        return E_POINTER;
    FOwner->AddRef();
    *out = static_cast<IConnectionPointContainer *>(FOwner);
    return S_OK;
}
HRESULT TConnectionPoint::Advise(IUnknown *sink, std::uint32_t *cookie) { return FOwner->AdviseSink(sink, cookie); }
HRESULT TConnectionPoint::Unadvise(std::uint32_t cookie) { return FOwner->UnadviseSink(cookie); }

// The engine: owns the signatures (loaded by the first scan on a thread of their own, kept
// for the next scans while they are used, see SignatureCache) and hands out scanners.
class TEngine final : public TTableOnly<_GuardEngine> {
public:
    TEngine() : FSignatures(std::make_shared<guard::SignatureCache>()) { ++gObjects; }

    HRESULT QueryInterface(const GUID &iid, void **out) override
    {
        if (!out)
            return E_POINTER;
        if (iid == IID_IUnknown || iid == IID_IDispatch || iid == IID__GuardEngine) {
            *out = static_cast<_GuardEngine *>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    std::uint32_t AddRef() override { return FRefs.Add(); }
    // Clears the running pointer under its lock before deleting, so RunningOrNewEngine cannot
    // return this engine afterwards.
    std::uint32_t Release() override
    {
        const std::uint32_t n = FRefs.Drop();
        if (n == 0) {
            {
                QMutexLocker lock(&gRunningLock);
                if (gRunningEngine == this)
                    gRunningEngine = nullptr;
            }
            delete this;
        }
        return n;
    }
    bool AddRefIfAlive() { return FRefs.AddIfAlive(); }

    // The new scanner's first reference goes to the caller. It shares the engine's SignatureCache
    // but holds no reference to the engine. Allocation failure gives E_OUTOFMEMORY.
    HRESULT GetScanner(_Scanner **retval) override
    {
        if (!retval)
            return E_POINTER;
        *retval = new (std::nothrow) TScannerObj(FSignatures);
        return *retval ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT ShowMonitor() override { return S_OK; } // no resident monitor on this platform
    HRESULT HideMonitor() override { return S_OK; }

    std::shared_ptr<guard::SignatureCache> Signatures() const { return FSignatures; }

private:
    ~TEngine() { --gObjects; }
    RefCount FRefs;
    std::shared_ptr<guard::SignatureCache> FSignatures;
};

// The running engine of this process, or a new one that becomes it.
TEngine *RunningOrNewEngine()
{
    // Returns one reference that the caller owns. For a new engine, that is the initial count of
    // 1, and the engine lives only while clients hold it.
    QMutexLocker lock(&gRunningLock);
    if (gRunningEngine && gRunningEngine->AddRefIfAlive())
        return gRunningEngine;
    gRunningEngine = new TEngine();
    return gRunningEngine;
}

class TClassFactory final : public IClassFactory {
public:
    explicit TClassFactory(const GUID &clsid) : FClass(clsid) {}
    HRESULT QueryInterface(const GUID &iid, void **out) override
    {
        if (!out)
            return E_POINTER;
        if (iid == IID_IUnknown || iid == IID_IClassFactory) {
            *out = static_cast<IClassFactory *>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    std::uint32_t AddRef() override { return FRefs.Add(); }
    std::uint32_t Release() override
    {
        const std::uint32_t n = FRefs.Drop();
        if (n == 0)
            delete this;
        return n;
    }
    HRESULT CreateInstance(IUnknown *outer, const GUID &iid, void **out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        if (outer)
            return CLASS_E_NOAGGREGATION;
        // For the engine class, QueryInterface adds the caller's reference and Release drops the
        // one from RunningOrNewEngine. When QueryInterface fails on a new engine, that engine is
        // deleted.
        if (FClass == CLASS_GuardEngine) {
            // One engine per process: its signatures are loaded once.
            TEngine *engine = RunningOrNewEngine();
            const HRESULT hr = engine->QueryInterface(iid, out);
            engine->Release();
            return hr;
        }
        // The engine is taken only for its signatures. If it was new, it is deleted by the Release
        // below, but the scanner keeps the SignatureCache through its shared_ptr.
        TEngine *engine = RunningOrNewEngine();
        auto *scanner = new TScannerObj(engine->Signatures());
        engine->Release();
        const HRESULT hr = scanner->QueryInterface(iid, out);
        scanner->Release();
        return hr;
    }
    // Does nothing and always succeeds.
    HRESULT LockServer(std::int32_t) override { return S_OK; }

private:
    ~TClassFactory() = default;
    RefCount FRefs;
    GUID FClass;
};

// ---- Registration records -------------------------------------------------------------------

QString GuidText(const GUID &g)
{
    char text[39];
    GuidToText(g, text);
    return QString::fromLatin1(text);
}

QString ThisLibrary()
{
    Dl_info info{};
    // dladdr on a function of this library gives the file it was loaded from. canonicalFilePath
    // resolves links and is empty when the file cannot be found.
    if (!::dladdr(reinterpret_cast<void *>(&ThisLibrary), &info) || !info.dli_fname)
        return {};
    return QFileInfo(QString::fromLocal8Bit(info.dli_fname)).canonicalFilePath();
}

struct ClassRecord {
    GUID clsid;
    const char *name;
};
// One record file is written and removed per entry.
const ClassRecord kClasses[] = {{CLASS_GuardEngine, "GuardEngineQor.GuardEngine"},
                                {CLASS_Scanner, "GuardEngineQor.Scanner"}};

// A library installed for the whole system by root is registered for every user;
// any other copy for the current user only.
QString RecordsFolder(const QString &library)
{
    // For example, root with "/usr/lib/x.so" writes to the system folder, while root with a
    // library under a home folder writes to the per-user folder.
    if (::geteuid() == 0
        && (library.startsWith(QStringLiteral("/usr/")) || library.startsWith(QStringLiteral("/opt/"))))
        return QStringLiteral("/usr/share/Qor/components/");
    return qor::platform::ComponentRecordsFolder();
}

QString RecordFile(const QString &library, const GUID &clsid)
{
    // The folder, then the class identifier in braces, then ".component".
    return RecordsFolder(library) + GuidText(clsid) + QStringLiteral(".component");
}

} // namespace

extern "C" {

__attribute__((visibility("default"))) HRESULT DllGetClassObject(const GUID *clsid, const GUID *iid, void **out)
{
    if (!clsid || !iid || !out)
        return E_POINTER;
    *out = nullptr;
    // Other classes are refused before a factory is allocated. Each call makes a new factory.
    if (!(*clsid == CLASS_GuardEngine) && !(*clsid == CLASS_Scanner))
        return CLASS_E_CLASSNOTAVAILABLE;
    auto *factory = new TClassFactory(*clsid);
    const HRESULT hr = factory->QueryInterface(*iid, out);
    factory->Release();
    return hr;
}

__attribute__((visibility("default"))) HRESULT DllGetRunningObject(const GUID *clsid, IUnknown **out)
{
    if (!clsid || !out)
        return E_POINTER;
    *out = nullptr;
    // Returns S_FALSE both for other classes and when no live engine exists; it never creates one.
    if (!(*clsid == CLASS_GuardEngine))
        return S_FALSE;
    QMutexLocker lock(&gRunningLock);
    if (gRunningEngine && gRunningEngine->AddRefIfAlive()) {
        *out = static_cast<_GuardEngine *>(gRunningEngine);
        return S_OK;
    }
    return S_FALSE;
}

__attribute__((visibility("default"))) HRESULT DllCanUnloadNow() { return gObjects.load() == 0 ? S_OK : S_FALSE; }

__attribute__((visibility("default"))) HRESULT DllRegisterServer()
{
    const QString library = ThisLibrary();
    // An empty library path or a folder that cannot be made fails before any record is written.
    if (library.isEmpty() || !QDir().mkpath(RecordsFolder(library)))
        return SELFREG_E_CLASS;
    for (const ClassRecord &c : kClasses) {
        // QSaveFile writes to a temporary file and replaces the record only on commit. The loop
        // stops at the first failure, keeping the records already written.
        QSaveFile f(RecordFile(library, c.clsid));
        if (!f.open(QIODevice::WriteOnly))
            return SELFREG_E_CLASS;
        f.write("Class=" + GuidText(c.clsid).toLatin1() + "\nName=" + QByteArray(c.name) + "\nLibrary="
                + library.toUtf8() + "\n");
        if (!f.commit())
            return SELFREG_E_CLASS;
    }
    return S_OK;
}

__attribute__((visibility("default"))) HRESULT DllUnregisterServer()
{
    const QString library = ThisLibrary();
    HRESULT hr = S_OK;
    for (const ClassRecord &c : kClasses) {
        const QString file = RecordFile(library, c.clsid);
        QFile f(file);
        if (!f.open(QIODevice::ReadOnly))
            continue;
        // Only the first 64 KiB is read, which is enough for a record of three lines.
        const QByteArray text = f.read(64 * 1024);
        f.close();
        // Records of another copy of the library are that copy's to remove.
        if (!text.contains("\nLibrary=" + library.toUtf8() + "\n"))
            continue;
        // A record that cannot be removed sets the error, but the remaining classes are still
        // tried.
        if (!QFile::remove(file))
            hr = SELFREG_E_CLASS;
    }
    // S_OK when no record file exists or none names this library.
    return hr;
}

} // extern "C"
