// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The fixture of the worker tests: a devserver of the test's own, a temporary
// folder holding a KX.ini whose addresses are all on that server, the globals
// set up from that file, and every worker ended before the globals are freed.
// Each test function starts with the server's accounts as seeded and its
// faults, canned answers and request log cleared.
//
//     class TestSomeThread : public WorkerTestCase {
//         Q_OBJECT
//     protected:
//         void Prepare() override { ... }   // more preparation, optional
//     private slots:
//         void someCase();
//     };

#include "tests/support/DevServerProcess.h"

#include <QObject>
#include <QTemporaryDir>

class WorkerTestCase : public QObject {
    Q_OBJECT

protected:
    // Called by init() after the server was reset; QVERIFY and friends may be used.
    virtual void Prepare() {}

    // The body of a GET of path on the web listener (empty when it failed).
    QByteArray WebGet(const QString &path);
    // A form POST to path on the web listener; true on status 200.
    bool WebPost(const QString &path, const DevServerProcess::Fields &fields = {});

    DevServerProcess FServer{DevServerProcess::Options().Quiet()};
    QTemporaryDir FDir;

    // Not private: QtTest would take them for test functions. It finds them by name.
protected slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
};
