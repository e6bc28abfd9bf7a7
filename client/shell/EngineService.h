// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The local engine service program ("YQ/KavoYQ" in the program folder): a
// request to it starts the program when it does not run, then fetches the
// address on a worker; the answer's text arrives by HttpTextReady on the
// window thread (empty when the request failed). Requests still running when
// this part goes are broken off and report nothing.

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

class TAccountJobThread;

class TEngineService : public QObject {
    Q_OBJECT
public:
    explicit TEngineService(QObject *parent = nullptr);
    ~TEngineService() override;

    // Makes sure the engine service program runs and fetches AUrl (GET).
    void CallDuzIzovHttp(const QString &AUrl);
    // Requests under way.
    int Running() const;

signals:
    void HttpTextReady(const QString &url, const QString &text);

private:
    QList<QPointer<TAccountJobThread>> FJobs;
};
