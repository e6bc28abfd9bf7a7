// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// One keyword look-up for the search box: asks the portal's suggestion
// service for the keyword and raises OnEnd on the window thread with the
// answer's body (empty when there is no network or four attempts failed).
// The worker frees itself after OnEnd. Any number may run at once; the
// receiver compares Keyword with the current text.

#include "common/Base_Thread.h"
#include "common/WorkerClient.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <mutex>

class TCurlHttp;

class TGetKeyThread : public TBaseThread {
    Q_OBJECT
public:
    using TNotifyEvent = std::function<void(TGetKeyThread *Sender)>;
    using TDoneEndEvent = std::function<void(TGetKeyThread *Sender, const QString &AResult)>;

    TGetKeyThread();
    ~TGetKeyThread() override;

    // Set before Resume.
    QString Keyword() const { return FKeyword; }
    void SetKeyword(const QString &value) { FKeyword = value; }
    // The portal root, ending in "/" (default: DefaultPortalUrl()).
    QString Host() const { return FHost; }
    void SetHost(const QString &value) { FHost = value; }

    QString ReturnResult() const;
    void SetReturnResult(const QString &value);

    // Called on the window thread.
    TNotifyEvent OnBegin() const { return FOnBegin; }
    void SetOnBegin(TNotifyEvent value) { FOnBegin = std::move(value); }
    TDoneEndEvent OnEnd() const { return FOnEnd; }
    void SetOnEnd(TDoneEndEvent value) { FOnEnd = std::move(value); }

    // The portal that serves the suggestions and the search page: the
    // development server's "/portal/" in test mode (Set/Debug), else the
    // service's portal.
    static QString DefaultPortalUrl();
    // One request address: the keyword in the portal's query encoding
    // (ParamsEncode) and a fresh random text.
    static QString RequestUrl(const QString &host, const QString &keyword);
    // Four characters drawn from "0"-"9" and "A"-"Y".
    static QString RandomText();
    // The search results page for a text, the text encoded as a query value.
    static QString SearchPageUrl(const QString &host, const QString &text);
    // Whether the system has a network route; asks the desktop's network state
    // when it can, else assumes a connection. Window thread.
    static bool NetworkAvailable();

    // What an answer of the suggestion service says. Rejected: not a JSON
    // object or its "Code" is not "succ"; BadData: "data" is not an array of
    // objects; Words: the "keywords" texts of the items (none when there is
    // at most one item).
    enum class TAnswer { Empty, Rejected, BadData, Words };
    static TAnswer ParseAnswer(const QString &answer, QStringList *words);

protected:
    void InitJob() override;
    void DoJob() override;
    void DoneJob() override;
    void StopJob() override;

private:
    QString FReturnResult;
    TNotifyEvent FOnBegin;
    TDoneEndEvent FOnEnd;
    TWorkerClient<TCurlHttp> FHttp;
    QString FKeyword;
    QString FHost;
    mutable std::mutex FLock; // FReturnResult
};
