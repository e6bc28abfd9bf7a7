// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Classes, interfaces and events of the scan engine component "GuardEngineQor".

#include "QorCom.h"

namespace GuardEngineQor {

using namespace qorcom;

inline constexpr GUID CLASS_GuardEngine{0x9FA255BE, 0xC25C, 0x4D5B, {0xB1, 0x07, 0x86, 0xD4, 0x88, 0xB0, 0x66, 0x94}};
inline constexpr GUID CLASS_Scanner{0xE7F556FC, 0xC7E5, 0x430D, {0x8B, 0x8A, 0xDB, 0xFF, 0xFE, 0xD3, 0xC5, 0x4D}};
inline constexpr GUID IID__GuardEngine{0x13BCC570, 0xF7B7, 0x46C9, {0xAF, 0x18, 0x08, 0x72, 0xED, 0x75, 0xFA, 0x9C}};
inline constexpr GUID IID__Scanner{0x6C38B143, 0x0DBE, 0x486D, {0x83, 0x4A, 0x71, 0xBF, 0x3A, 0x92, 0x78, 0xA6}};
inline constexpr GUID DIID___ScannerEvents{0xB7F991EA, 0xA057, 0x44D4, {0x82, 0x4E, 0x6C, 0xD9, 0xD0, 0xE9, 0xE5, 0x28}};
// Extra interface of the reference scanner for support tools: scan chosen folders, list and restore the quarantine.
inline constexpr GUID IID_IScannerTools{0x5E0C1D7A, 0x3B21, 0x4F6A, {0x9C, 0x11, 0x2D, 0x7E, 0x40, 0x8B, 0x51, 0xC3}};
// Extra interface of the reference scanner: what its last finished scan left out because of its limits.
inline constexpr GUID IID_IScanSummary{0xE4B67EBB, 0x6C33, 0x4E1A, {0xBB, 0x2C, 0xD9, 0xC6, 0xC1, 0x90, 0xC6, 0xD9}};

struct _Scanner;

struct _GuardEngine : IDispatch {
    virtual HRESULT GetScanner(_Scanner **retval) = 0;
    virtual HRESULT ShowMonitor() = 0;
    virtual HRESULT HideMonitor() = 0;

protected:
    ~_GuardEngine() = default;
};

struct _Scanner : IDispatch {
    virtual HRESULT Scan() = 0;
    virtual HRESULT StopScan() = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Repair(BSTR Ids) = 0;
    virtual HRESULT Ingore(BSTR Ids) = 0;
    virtual HRESULT GetIngoreList(BSTR *retval) = 0;
    virtual HRESULT RemoveIngore(BSTR Keys, VARIANT *retval) = 0;

protected:
    ~_Scanner() = default;
};

struct IScannerTools : IUnknown {
    // Folders separated by line feeds, scanned as one category ("5") in place of the
    // computer's usual places; an empty text restores them.
    virtual HRESULT SetTargets(BSTR folders) = 0;
    // One line per quarantined item: identifier, tab, original path, tab, finding text.
    virtual HRESULT GetQuarantineList(BSTR *retval) = 0;
    // Puts the quarantined items back (identifiers joined with ","); fails when one could not be restored.
    virtual HRESULT Restore(BSTR Ids) = 0;

protected:
    ~IScannerTools() = default;
};

// Limits a scan can reach (flags).
enum : std::uint32_t { SCANLIMIT_FILES = 1, SCANLIMIT_TIME = 2 };

struct IScanSummary : IUnknown {
    // Of the last scan that reached its end (the progress of 1.0), told before that progress
    // is fired: the limits it reached (SCANLIMIT_* flags, 0 for none), the files it left
    // unscanned because of them, and whether that count is only a lower bound (nonzero: the
    // time limit ended a walk of the folders, so files were left that were never counted).
    // All zero before such a scan, after Reset, and for a scan that was stopped.
    virtual HRESULT GetLimitSummary(std::uint32_t *reached, std::int64_t *filesLeft, std::int32_t *atLeast) = 0;

protected:
    ~IScanSummary() = default;
};

// Events of the scanner (dispatch identifiers); arguments in declaration order:
//   1 OnProblem(Id, Category, Item)   2 OnOK(Category, Item)   3 OnProgress(CurrentItem, ProgressPercent: float)
enum : DISPID { DISPID_OnProblem = 1, DISPID_OnOK = 2, DISPID_OnProgress = 3 };

} // namespace GuardEngineQor
