// SPDX-License-Identifier: GPL-2.0-or-later
// A scan engine component for the binding tests: its scanner fires the events of a
// script given in QOR_TESTENGINE_SCRIPT, either inside Scan() or from a thread of
// its own, the way an external engine would.
//
// Script: steps separated by ";"; "%n" in texts becomes the scanner's serial number.
//   T                 fire the following steps from a thread (default: inside Scan)
//   H                 hold the sink advised now and fire to it even after it is unadvised
//   W^ms              wait
//   P^id^cat^item     OnProblem            N^id^cat^item   OnProblem with named arguments
//   O^cat^item        OnOK                 G^item^percent  OnProgress
//   X^dispid          an event the client does not know

#include "engine/abi/GuardEngineQorIntf.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace GuardEngineQor;

namespace {

// These counters are read through the exported functions at the end: events fired, sink calls that
// did not return S_OK, scanners created (the source of each serial), and engines alive.
std::atomic<int> gFired{0};
std::atomic<int> gFailedAnswers{0};
std::atomic<int> gSerial{0};
std::atomic<int> gEngines{0};

// Every separator starts a new field and empty fields are kept, so "a;;b" gives three items and an
// empty string gives one empty item, which lets Run always read f[0].
std::vector<std::string> Split(const std::string &s, char sep)
{
    std::vector<std::string> out;
    std::string cur;
    for (char c : s) {
        if (c == sep) {
            out.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    out.push_back(cur);
    return out;
}

// UTF-8 to UTF-16, enough for the scripts' texts.
BSTR Text(const std::string &utf8, int serial)
{
    // Each "%n" is replaced by the serial first, so with serial 3 "scan %n" becomes "scan 3".
    std::string s;
    for (size_t i = 0; i < utf8.size(); ++i) {
        if (utf8[i] == '%' && i + 1 < utf8.size() && utf8[i + 1] == 'n') {
            s += std::to_string(serial);
            ++i;
        } else {
            s += utf8[i];
        }
    }
    // UTF-8 is then decoded by the lead byte: 110xxxxx starts a 2-byte sequence, 1110xxxx a 3-byte
    // one, and any other byte at or above 0x80 is read as a 4-byte start; each continuation byte
    // adds 6 bits.
    std::u16string out;
    for (size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        char32_t cp;
        int n;
        if (c < 0x80) { cp = c; n = 1; }
        else if ((c >> 5) == 6) { cp = c & 0x1F; n = 2; }
        else if ((c >> 4) == 14) { cp = c & 0x0F; n = 3; }
        else { cp = c & 0x07; n = 4; }
        // The bound on i + k stops a sequence cut short at the end of the text from reading past
        // the string.
        for (int k = 1; k < n && i + size_t(k) < s.size(); ++k)
            cp = (cp << 6) | (static_cast<unsigned char>(s[i + size_t(k)]) & 0x3F);
        i += size_t(n);
        // Code points beyond U+FFFF become surrogate pairs: U+1F600 minus 0x10000 is 0xF600, which
        // gives 0xD83D and 0xDE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (cp >> 10));
            out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
    }
    // The caller owns the returned BSTR. When it goes through Str, Fire frees it with
    // VariantClear.
    return SysAllocStringLen(out.data(), static_cast<std::uint32_t>(out.size()));
}

// Builds a VT_BSTR VARIANT that owns its string; the caller must clear it.
VARIANT Str(const std::string &s, int serial)
{
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BSTR;
    v.bstrVal = Text(s, serial);
    return v;
}

// The scanner is its own connection point container and its only connection point. It has one sink
// slot, and the cookie is always 1.
class TestScanner final : public _Scanner, public IConnectionPointContainer, public IConnectionPoint {
public:
    // Serials start at 1 and increase with each scanner created by either path. This is the number
    // that "%n" expands to.
    TestScanner() : FSerial(++gSerial) {}

    // All three interfaces are served by this one object, so every pointer handed out shares one
    // reference count.
    HRESULT QueryInterface(const GUID &iid, void **out) override
    {
        if (iid == IID_IUnknown || iid == IID_IDispatch || iid == IID__Scanner)
            *out = static_cast<_Scanner *>(this);
        else if (iid == IID_IConnectionPointContainer)
            *out = static_cast<IConnectionPointContainer *>(this);
        else if (iid == IID_IConnectionPoint)
            *out = static_cast<IConnectionPoint *>(this);
        else {
            *out = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    std::uint32_t AddRef() override { return ++FRefs; }
    // The count starts at 1 for the creator. The last Release deletes the object, and its
    // destructor first waits for the firing thread.
    std::uint32_t Release() override
    {
        const std::uint32_t n = --FRefs;
        if (n == 0)
            delete this;
        return n;
    }
    HRESULT GetTypeInfoCount(std::uint32_t *) override { return E_NOTIMPL; }
    HRESULT GetTypeInfo(std::uint32_t, std::uint32_t, void **) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(const GUID &, char16_t **, std::uint32_t, std::uint32_t, DISPID *) override
    {
        return E_NOTIMPL;
    }
    HRESULT Invoke(DISPID, const GUID &, std::uint32_t, std::uint16_t, DISPPARAMS *, VARIANT *, void *,
                   std::uint32_t *) override
    {
        return E_NOTIMPL;
    }

    // The script is read again on every Scan, so a test can change the variable between scans. An
    // unset variable gives one empty step, which Run ignores.
    HRESULT Scan() override
    {
        const char *env = std::getenv("QOR_TESTENGINE_SCRIPT");
        std::vector<std::string> steps = Split(env ? env : "", ';');
        // A leading "T" first waits for any earlier firing thread to finish, because FThread can
        // hold only one thread.
        if (!steps.empty() && steps.front() == "T") {
            steps.erase(steps.begin());
            Join();
            AddRef(); // released by the thread's owner, not the thread
            FThread = std::thread([this, steps] { Run(steps); });
            Release();
        } else {
            Run(steps);
        }
        return S_OK;
    }
    HRESULT StopScan() override { return S_OK; }
    HRESULT Reset() override { return S_OK; }
    HRESULT Repair(BSTR) override { return S_OK; }
    HRESULT Ingore(BSTR) override { return S_OK; }
    // "none" has no "%n", so this answer is the same for every scanner.
    HRESULT GetIngoreList(BSTR *retval) override
    {
        *retval = Text("none", FSerial);
        return S_OK;
    }
    // Whatever name is passed, this always answers a VT_I4 of 7, giving the tests a fixed value to
    // check.
    HRESULT RemoveIngore(BSTR, VARIANT *retval) override
    {
        VariantInit(retval);
        retval->vt = VT_I4;
        retval->lVal = 7;
        return S_OK;
    }

    HRESULT EnumConnectionPoints(void **) override { return E_NOTIMPL; }
    // Only the scanner events interface is offered. The point returned is this object, with a
    // reference added for the caller.
    HRESULT FindConnectionPoint(const GUID &iid, IConnectionPoint **out) override
    {
        if (!(iid == DIID___ScannerEvents))
            return CONNECT_E_NOCONNECTION;
        AddRef();
        *out = this;
        return S_OK;
    }
    HRESULT GetConnectionInterface(GUID *iid) override
    {
        *iid = DIID___ScannerEvents;
        return S_OK;
    }
    HRESULT GetConnectionPointContainer(IConnectionPointContainer **out) override
    {
        AddRef();
        *out = this;
        return S_OK;
    }
    // The sink must answer QueryInterface for the events dispinterface. The reference from that
    // call becomes FSink's own, and a new sink replaces and releases any earlier one.
    HRESULT Advise(IUnknown *sink, std::uint32_t *cookie) override
    {
        IDispatch *d = nullptr;
        if (Failed(sink->QueryInterface(DIID___ScannerEvents, reinterpret_cast<void **>(&d))))
            return CONNECT_E_CANNOTCONNECT;
        std::lock_guard<std::mutex> lock(FLock);
        if (FSink)
            FSink->Release();
        FSink = d;
        *cookie = 1;
        return S_OK;
    }
    // Only cookie 1 with a sink present succeeds. A second Unadvise returns
    // CONNECT_E_NOCONNECTION.
    HRESULT Unadvise(std::uint32_t cookie) override
    {
        std::lock_guard<std::mutex> lock(FLock);
        if (cookie != 1 || !FSink)
            return CONNECT_E_NOCONNECTION;
        // Like a real engine, an event already on its way keeps its own reference.
        FSink->Release();
        FSink = nullptr;
        return S_OK;
    }
    HRESULT EnumConnections(void **) override { return E_NOTIMPL; }

private:
    // The firing thread is joined first so that no Fire runs on a freed object, and only then is
    // the sink's reference dropped.
    ~TestScanner()
    {
        Join();
        if (FSink)
            FSink->Release();
    }
    void Join()
    {
        if (FThread.joinable())
            FThread.join();
    }

    // A held sink is used without the lock, since only the firing thread touches FHeld. Otherwise
    // the current sink is taken under FLock with its own reference, so an Unadvise during Invoke
    // cannot free it. Every event counts in gFired, even with no sink, and its argument VARIANTs
    // are always cleared.
    void Fire(DISPID id, std::vector<VARIANT> args, const std::vector<DISPID> &named = {})
    {
        IDispatch *sink = FHeld;
        if (sink) {
            sink->AddRef();
        } else {
            std::lock_guard<std::mutex> lock(FLock);
            sink = FSink;
            if (sink)
                sink->AddRef();
        }
        // The fields are filled in order: arguments, named ids, argument count, named count. The
        // named list is null when there are no named arguments.
        DISPPARAMS params{args.data(), named.empty() ? nullptr : const_cast<DISPID *>(named.data()),
                          static_cast<std::uint32_t>(args.size()), static_cast<std::uint32_t>(named.size())};
        if (sink) {
            // Any answer other than S_OK counts as failed, including S_FALSE.
            if (sink->Invoke(id, GUID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr) != S_OK)
                ++gFailedAnswers;
            sink->Release();
        }
        for (VARIANT &v : args)
            VariantClear(&v);
        ++gFired;
    }

    void Run(const std::vector<std::string> &steps)
    {
        // A late event may be fired after the last client reference is gone; the
        // sink it holds keeps it answerable.
        for (const std::string &step : steps) {
            // Steps with too few fields or an unknown kind are skipped without an error.
            const std::vector<std::string> f = Split(step, '^');
            const std::string &k = f[0];
            // H takes one extra sink reference per Run, and only if there is a sink to take. Later
            // events still reach that sink after Unadvise.
            if (k == "H") {
                std::lock_guard<std::mutex> lock(FLock);
                if (FSink && !FHeld) {
                    FSink->AddRef();
                    FHeld = FSink;
                }
            } else if (k == "W" && f.size() > 1)
                std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(f[1].c_str())));
            else if (k == "P" && f.size() > 3)
                // Positional arguments travel last-first.
                Fire(DISPID_OnProblem, {Str(f[3], FSerial), Str(f[2], FSerial), Str(f[1], FSerial)});
            else if (k == "N" && f.size() > 3)
                // Named arguments in any order, each with the position it stands for.
                Fire(DISPID_OnProblem, {Str(f[2], FSerial), Str(f[3], FSerial), Str(f[1], FSerial)}, {1, 2, 0});
            else if (k == "O" && f.size() > 2)
                Fire(DISPID_OnOK, {Str(f[2], FSerial), Str(f[1], FSerial)});
            else if (k == "G" && f.size() > 2) {
                // Progress sends the float first and the item second, so "G^disk^42.5" passes item
                // "disk" at position 0 and 42.5 at position 1. Text that is not a number gives 0.
                VARIANT p;
                VariantInit(&p);
                p.vt = VT_R4;
                p.fltVal = std::strtof(f[2].c_str(), nullptr);
                Fire(DISPID_OnProgress, {p, Str(f[1], FSerial)});
            } else if (k == "X" && f.size() > 1)
                Fire(std::atoi(f[1].c_str()), {Str("x", FSerial)});
        }
        // The held reference is released once all steps are done, on the same thread that fired
        // them.
        if (FHeld) {
            FHeld->Release();
            FHeld = nullptr;
        }
    }

    std::atomic<std::uint32_t> FRefs{1};
    int FSerial;
    std::mutex FLock;
    // Guarded by FLock, because Advise and Unadvise may run while another thread fires.
    IDispatch *FSink = nullptr;
    IDispatch *FHeld = nullptr; // touched by the firing thread only
    std::thread FThread;
};

// gRunning records the first engine the factory creates, for DllGetRunningObject. The engine
// clears it under the same lock in its final Release.
class TestEngine;
std::mutex gRunningLock;
TestEngine *gRunning = nullptr;

class TestEngine final : public _GuardEngine {
public:
    TestEngine() { ++gEngines; }
    HRESULT QueryInterface(const GUID &iid, void **out) override
    {
        if (iid == IID_IUnknown || iid == IID_IDispatch || iid == IID__GuardEngine) {
            *out = static_cast<_GuardEngine *>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    std::uint32_t AddRef() override { return ++FRefs; }
    // The lock is taken before the decrement, so DllGetRunningObject cannot add a reference to an
    // engine whose count has already reached zero.
    std::uint32_t Release() override
    {
        std::lock_guard<std::mutex> lock(gRunningLock);
        const std::uint32_t n = --FRefs;
        if (n == 0) {
            if (gRunning == this)
                gRunning = nullptr;
            delete this;
        }
        return n;
    }
    HRESULT GetTypeInfoCount(std::uint32_t *) override { return E_NOTIMPL; }
    HRESULT GetTypeInfo(std::uint32_t, std::uint32_t, void **) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(const GUID &, char16_t **, std::uint32_t, std::uint32_t, DISPID *) override
    {
        return E_NOTIMPL;
    }
    HRESULT Invoke(DISPID, const GUID &, std::uint32_t, std::uint16_t, DISPPARAMS *, VARIANT *, void *,
                   std::uint32_t *) override
    {
        return E_NOTIMPL;
    }
    // Each call makes a new scanner, and the caller takes over the constructor's reference.
    HRESULT GetScanner(_Scanner **retval) override
    {
        *retval = new TestScanner();
        return S_OK;
    }
    HRESULT ShowMonitor() override { return S_OK; }
    HRESULT HideMonitor() override { return E_FAIL; } // lets the tests see a failure result

private:
    ~TestEngine() { --gEngines; }
    std::atomic<std::uint32_t> FRefs{1};
};

// FEngine chooses whether CreateInstance builds an engine or a scanner.
class Factory final : public IClassFactory {
public:
    explicit Factory(bool engine) : FEngine(engine) {}
    HRESULT QueryInterface(const GUID &iid, void **out) override
    {
        if (iid == IID_IUnknown || iid == IID_IClassFactory) {
            *out = static_cast<IClassFactory *>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    std::uint32_t AddRef() override { return ++FRefs; }
    std::uint32_t Release() override
    {
        const std::uint32_t n = --FRefs;
        if (n == 0)
            delete this;
        return n;
    }
    // The outer unknown is ignored. QueryInterface adds the caller's reference and Release then
    // drops the one from construction, so when the interface is refused the new object is deleted
    // and only the error is returned.
    HRESULT CreateInstance(IUnknown *, const GUID &iid, void **out) override
    {
        if (FEngine) {
            auto *e = new TestEngine();
            {
                std::lock_guard<std::mutex> lock(gRunningLock);
                // A later engine is registered only once the earlier registered engine has been
                // destroyed.
                if (!gRunning)
                    gRunning = e;
            }
            const HRESULT hr = e->QueryInterface(iid, out);
            e->Release();
            return hr;
        }
        auto *s = new TestScanner();
        const HRESULT hr = s->QueryInterface(iid, out);
        s->Release();
        return hr;
    }
    HRESULT LockServer(std::int32_t) override { return S_OK; }

private:
    ~Factory() = default;
    std::atomic<std::uint32_t> FRefs{1};
    bool FEngine;
};

} // namespace

extern "C" {

// An unknown class gives CLASS_E_CLASSNOTAVAILABLE. Otherwise each call makes a new factory, with
// the same construct, query and release steps as CreateInstance.
__attribute__((visibility("default"))) HRESULT DllGetClassObject(const GUID *clsid, const GUID *iid, void **out)
{
    if (!(*clsid == CLASS_GuardEngine) && !(*clsid == CLASS_Scanner))
        return CLASS_E_CLASSNOTAVAILABLE;
    auto *f = new Factory(*clsid == CLASS_GuardEngine);
    const HRESULT hr = f->QueryInterface(*iid, out);
    f->Release();
    return hr;
}

// Answers S_FALSE with a null pointer for the scanner class or when no engine is registered.
// Otherwise it hands out the engine with a reference the caller must release.
__attribute__((visibility("default"))) HRESULT DllGetRunningObject(const GUID *clsid, IUnknown **out)
{
    *out = nullptr;
    if (!(*clsid == CLASS_GuardEngine))
        return S_FALSE;
    std::lock_guard<std::mutex> lock(gRunningLock);
    if (!gRunning)
        return S_FALSE;
    gRunning->AddRef();
    *out = gRunning;
    return S_OK;
}

// What the tests observe from the component's side.
__attribute__((visibility("default"))) int TestEngineFired() { return gFired.load(); }
__attribute__((visibility("default"))) int TestEngineFailedAnswers() { return gFailedAnswers.load(); }
// Counts engines constructed and not yet destroyed, so a test can check that every engine
// reference was released.
__attribute__((visibility("default"))) int TestEngineLiveEngines() { return gEngines.load(); }

} // extern "C"
