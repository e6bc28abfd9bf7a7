// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// A small binary component model shared by component libraries and their hosts:
// reference-counted interfaces with a fixed virtual-table layout, class objects
// obtained from a library's C entry point, length-prefixed UTF-16 texts,
// tagged variants, dispatch events and connection points. Only what the
// project's components need; layout and rules follow the long-established model.

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace qorcom {

using HRESULT = std::int32_t;
using DISPID = std::int32_t;

constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001u);
constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003u);
constexpr HRESULT E_ABORT = static_cast<HRESULT>(0x80004004u);
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
constexpr HRESULT E_UNEXPECTED = static_cast<HRESULT>(0x8000FFFFu);
constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);
constexpr HRESULT CLASS_E_NOAGGREGATION = static_cast<HRESULT>(0x80040110u);
constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = static_cast<HRESULT>(0x80040111u);
constexpr HRESULT REGDB_E_CLASSNOTREG = static_cast<HRESULT>(0x80040154u);
constexpr HRESULT CONNECT_E_NOCONNECTION = static_cast<HRESULT>(0x80040200u);
constexpr HRESULT CONNECT_E_CANNOTCONNECT = static_cast<HRESULT>(0x80040202u);
constexpr HRESULT DISP_E_MEMBERNOTFOUND = static_cast<HRESULT>(0x80020003u);
constexpr HRESULT SELFREG_E_CLASS = static_cast<HRESULT>(0x80040201u);

inline bool Failed(HRESULT hr) { return hr < 0; }
inline bool Succeeded(HRESULT hr) { return hr >= 0; }

constexpr DISPID DISPID_UNKNOWN = -1;
constexpr std::uint16_t DISPATCH_METHOD = 1;

struct GUID {
    std::uint32_t Data1;
    std::uint16_t Data2;
    std::uint16_t Data3;
    std::uint8_t Data4[8];
};
inline bool operator==(const GUID &a, const GUID &b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" in upper case; buffer of at least 39 chars.
inline void GuidToText(const GUID &g, char out[39])
{
    std::snprintf(out, 39, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", unsigned(g.Data1), unsigned(g.Data2),
                  unsigned(g.Data3), g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5],
                  g.Data4[6], g.Data4[7]);
}

// ---- Texts: UTF-16, zero-terminated, with their length in bytes stored just before them.
using BSTR = char16_t *;

inline BSTR SysAllocStringLen(const char16_t *text, std::uint32_t len)
{
    auto *block = static_cast<std::uint32_t *>(std::malloc(sizeof(std::uint32_t) + (std::size_t(len) + 1) * 2));
    if (!block)
        return nullptr;
    block[0] = len * 2;
    auto *s = reinterpret_cast<char16_t *>(block + 1);
    if (text)
        std::memcpy(s, text, std::size_t(len) * 2);
    else
        std::memset(s, 0, std::size_t(len) * 2);
    s[len] = 0;
    return s;
}
inline std::uint32_t SysStringLen(const char16_t *s)
{
    return s ? reinterpret_cast<const std::uint32_t *>(s)[-1] / 2 : 0;
}
inline void SysFreeString(BSTR s)
{
    if (s)
        std::free(reinterpret_cast<std::uint32_t *>(s) - 1);
}

// ---- Variants
enum : std::uint16_t {
    VT_EMPTY = 0,
    VT_NULL = 1,
    VT_I4 = 3,
    VT_R4 = 4,
    VT_R8 = 5,
    VT_BSTR = 8,
    VT_BOOL = 11,
    VT_VARIANT = 12,
    VT_BYREF = 0x4000,
};

struct VARIANT {
    std::uint16_t vt;
    std::uint16_t reserved1, reserved2, reserved3;
    union {
        std::int32_t lVal;
        float fltVal;
        double dblVal;
        std::int16_t boolVal;
        BSTR bstrVal;
        BSTR *pbstrVal;
        std::int32_t *plVal;
        float *pfltVal;
        double *pdblVal;
        VARIANT *pvarVal;
    };
};

inline void VariantInit(VARIANT *v)
{
    std::memset(v, 0, sizeof *v);
}
inline void VariantClear(VARIANT *v)
{
    if (v->vt == VT_BSTR)
        SysFreeString(v->bstrVal);
    VariantInit(v);
}

struct DISPPARAMS {
    VARIANT *rgvarg;            // arguments, the last one first
    DISPID *rgdispidNamedArgs;  // dispatch identifiers of the named arguments
    std::uint32_t cArgs;
    std::uint32_t cNamedArgs;
};

// ---- Interfaces. Destructors are protected: objects end through Release.
struct IUnknown {
    virtual HRESULT QueryInterface(const GUID &iid, void **out) = 0;
    virtual std::uint32_t AddRef() = 0;
    virtual std::uint32_t Release() = 0;

protected:
    ~IUnknown() = default;
};

struct IDispatch : IUnknown {
    virtual HRESULT GetTypeInfoCount(std::uint32_t *count) = 0;
    virtual HRESULT GetTypeInfo(std::uint32_t index, std::uint32_t lcid, void **info) = 0;
    virtual HRESULT GetIDsOfNames(const GUID &iid, char16_t **names, std::uint32_t count, std::uint32_t lcid,
                                  DISPID *ids) = 0;
    virtual HRESULT Invoke(DISPID member, const GUID &iid, std::uint32_t lcid, std::uint16_t flags,
                           DISPPARAMS *params, VARIANT *result, void *excepInfo, std::uint32_t *argErr) = 0;

protected:
    ~IDispatch() = default;
};

struct IClassFactory : IUnknown {
    virtual HRESULT CreateInstance(IUnknown *outer, const GUID &iid, void **out) = 0;
    virtual HRESULT LockServer(std::int32_t lock) = 0;

protected:
    ~IClassFactory() = default;
};

struct IConnectionPointContainer;

struct IConnectionPoint : IUnknown {
    virtual HRESULT GetConnectionInterface(GUID *iid) = 0;
    virtual HRESULT GetConnectionPointContainer(IConnectionPointContainer **out) = 0;
    virtual HRESULT Advise(IUnknown *sink, std::uint32_t *cookie) = 0;
    virtual HRESULT Unadvise(std::uint32_t cookie) = 0;
    virtual HRESULT EnumConnections(void **out) = 0;

protected:
    ~IConnectionPoint() = default;
};

struct IConnectionPointContainer : IUnknown {
    virtual HRESULT EnumConnectionPoints(void **out) = 0;
    virtual HRESULT FindConnectionPoint(const GUID &iid, IConnectionPoint **out) = 0;

protected:
    ~IConnectionPointContainer() = default;
};

inline constexpr GUID IID_IUnknown{0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr GUID IID_IDispatch{0x00020400, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr GUID IID_IClassFactory{0x00000001, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr GUID IID_IConnectionPointContainer{
    0xB196B284, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};
inline constexpr GUID IID_IConnectionPoint{0xB196B286, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};
inline constexpr GUID GUID_NULL{0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};

// C entry points of a component library.
//   DllGetClassObject(clsid, iid, out)  class object of a class (IClassFactory)
//   DllGetRunningObject(clsid, out)     the live instance of a class in this process, S_FALSE when none
//   DllRegisterServer / DllUnregisterServer   write or remove the records of the library's classes
using DllGetClassObjectFn = HRESULT (*)(const GUID *clsid, const GUID *iid, void **out);
using DllGetRunningObjectFn = HRESULT (*)(const GUID *clsid, IUnknown **out);
using DllRegisterServerFn = HRESULT (*)();

} // namespace qorcom
