// SPDX-License-Identifier: GPL-2.0-or-later
#include "WorkerTestCase.h"

#include "common/Base_Thread.h"
#include "client/globals/GlobalVars_Unt.h"
#include "tests/support/KxIni.h"

#include <QDir>
#include <QtTest>

// Carries out the fixture of WorkerTestCase.h. initTestCase starts the server and sets up the
// globals from a KX.ini that points at it. init resets the server before each test and then calls
// Prepare. cleanupTestCase shuts down every worker before it frees the globals and stops the
// server.
void WorkerTestCase::initTestCase()
{
    QVERIFY2(FServer.Start(), qPrintable(FServer.Error()));
    QVERIFY(FDir.isValid());
    const QString ini = WriteKxIni(FServer, FDir.filePath(QStringLiteral("KX.ini")));
    QVERIFY(!ini.isEmpty());
    GlobalVarsInit(ini);
}

void WorkerTestCase::cleanupTestCase()
{
    TBaseThread::ShutdownAll();
    GlobalVarsFinalize();
    FServer.Stop();
}

void WorkerTestCase::init()
{
    // The accounts first: their reset is a request the log would keep.
    QVERIFY(FServer.ResetAccounts());
    QVERIFY(FServer.Reset());
    Prepare();
}

QByteArray WorkerTestCase::WebGet(const QString &path)
{
    QByteArray body;
    // Any status other than 200 gives an empty array, just as an empty body does.
    if (DevServerProcess::Get(FServer.WebBase() + path, &body) != 200)
        return QByteArray();
    return body;
}

bool WorkerTestCase::WebPost(const QString &path, const DevServerProcess::Fields &fields)
{
    return DevServerProcess::Post(FServer.WebBase() + path, fields) == 200;
}
