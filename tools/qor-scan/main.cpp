// SPDX-License-Identifier: GPL-2.0-or-later
// qor-scan: runs the scan engine through the client's own binding.
//   qor-scan [--path DIR]...       quick scan (or a scan of the given folders)
//   qor-scan --repair ID...        move findings of the last scan into the quarantine
//   qor-scan --trust ID...         trust findings; --untrust ID... forgets them; --trusted lists them
//   qor-scan --quarantine          list the quarantine; --restore ID... puts files back
#include "client/scan/GuardEngineQor_TLB.h"
#include "common/ProgramInfo.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStringList>

#include <cstdio>

using namespace GuardEngineQor_TLB;

namespace {

void Out(const QString &s)
{
    std::fputs(s.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void Err(const QString &s)
{
    std::fputs(s.toUtf8().constData(), stderr);
    std::fputc('\n', stderr);
}

const QString kUsage = QStringLiteral(
    "usage: qor-scan [--quiet] [--path DIR]... | --repair ID... | --trust ID... | --untrust ID... | "
    "--trusted | --quarantine | --restore ID...");

int Usage()
{
    Err(kUsage);
    return 2;
}

// The scanner's support-tool interface, for the operations the client itself never needs.
IScannerTools *Tools(TScanner &scanner)
{
    IScannerTools *tools = nullptr;
    if (Failed(scanner.DefaultInterface()->QueryInterface(IID_IScannerTools, reinterpret_cast<void **>(&tools)))
        || !tools)
        throw EOleSysError("the engine offers no support-tool interface", E_NOINTERFACE);
    return tools;
}

QString QuarantineList(TScanner &scanner)
{
    IScannerTools *tools = Tools(scanner);
    BSTR text = nullptr;
    const HRESULT hr = tools->GetQuarantineList(&text);
    tools->Release();
    const QString list = FromBstr(text);
    SysFreeString(text);
    if (Failed(hr))
        throw EOleSysError("GetQuarantineList failed", hr);
    return list;
}

} // namespace

int main(int argc, char *argv[])
{
    if (const int rc = ProgramInfo::AnswerHelpOrVersion(argc, argv, QStringLiteral("qor-scan"), kUsage); rc >= 0)
        return rc;
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    QString action = QStringLiteral("--scan");
    QStringList ids, paths;
    bool quiet = false;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString &a = args.at(i);
        if (a == QLatin1String("--path") && i + 1 < args.size())
            paths << args.at(++i);
        else if (a == QLatin1String("--quiet"))
            quiet = true;
        else if (a == QLatin1String("--repair") || a == QLatin1String("--trust") || a == QLatin1String("--untrust")
                 || a == QLatin1String("--trusted") || a == QLatin1String("--quarantine")
                 || a == QLatin1String("--restore"))
            action = a;
        else if (a.startsWith(QLatin1String("--")))
            return Usage();
        else
            ids << a.split(QLatin1Char(','), Qt::SkipEmptyParts);
    }
    const bool needsIds = action == QLatin1String("--repair") || action == QLatin1String("--trust")
                          || action == QLatin1String("--untrust") || action == QLatin1String("--restore");
    if (needsIds == ids.isEmpty() && action != QLatin1String("--scan"))
        return Usage();

    TGuardEngine engine;
    TScanner scanner;
    engine.ConnectKind = ckRunningOrNew;
    engine.AutoConnect = false;
    scanner.ConnectKind = ckRunningOrNew;
    scanner.AutoConnect = false;
    try {
        _Scanner *s = engine.GetScanner();
        scanner.ConnectTo(s);
        s->Release();

        if (action == QLatin1String("--repair")) {
            scanner.Repair(ids.join(QLatin1Char(',')));
            const QString list = QuarantineList(scanner);
            int missing = 0;
            for (const QString &id : std::as_const(ids)) {
                const bool done = list.contains(id + QLatin1Char('\t'));
                Out((done ? QStringLiteral("repaired ") : QStringLiteral("not repaired ")) + id);
                missing += done ? 0 : 1;
            }
            return missing ? 1 : 0;
        }
        if (action == QLatin1String("--trust")) {
            scanner.Ingore(ids.join(QLatin1Char(',')));
            Out(QStringLiteral("trusted ") + ids.join(QLatin1Char(' ')));
            return 0;
        }
        if (action == QLatin1String("--untrust")) {
            Out(QStringLiteral("removed ")
                + QString::number(scanner.RemoveIngore(ids.join(QLatin1Char(','))).toInt()));
            return 0;
        }
        if (action == QLatin1String("--trusted")) {
            std::fputs(scanner.GetIngoreList().toUtf8().constData(), stdout);
            return 0;
        }
        if (action == QLatin1String("--quarantine")) {
            std::fputs(QuarantineList(scanner).toUtf8().constData(), stdout);
            return 0;
        }
        if (action == QLatin1String("--restore")) {
            IScannerTools *tools = Tools(scanner);
            BSTR text = ToBstr(ids.join(QLatin1Char(',')));
            const HRESULT hr = tools->Restore(text);
            SysFreeString(text);
            tools->Release();
            Out(Succeeded(hr) ? QStringLiteral("restored") : QStringLiteral("not restored"));
            return Succeeded(hr) ? 0 : 1;
        }

        if (!paths.isEmpty()) {
            IScannerTools *tools = Tools(scanner);
            BSTR text = ToBstr(paths.join(QLatin1Char('\n')));
            const HRESULT hr = tools->SetTargets(text);
            SysFreeString(text);
            tools->Release();
            if (Failed(hr))
                throw EOleSysError("SetTargets failed", hr);
        }
        qint64 objects = 0;
        int findings = 0;
        QElapsedTimer clock, lastShown;
        clock.start();
        lastShown.start();
        scanner.OnProgress = [&](TScanner *, const QString &item, float percent) {
            ++objects;
            if (percent >= 1.0f) {
                app.quit();
                return;
            }
            if (!quiet && lastShown.elapsed() >= 200) {
                lastShown.restart();
                Err(QStringLiteral("[%1%] %2").arg(int(percent * 100), 3).arg(item));
            }
        };
        scanner.OnProblem = [&](TScanner *, const QString &id, const QString &category, const QString &item) {
            ++findings;
            Out(QStringLiteral("FOUND %1 %2 %3").arg(id, category, item));
        };
        scanner.OnOK = [&](TScanner *, const QString &category, const QString &) {
            if (!quiet)
                Err(QStringLiteral("category %1").arg(category));
        };
        scanner.Reset();
        scanner.Scan();
        app.exec();
        Out(QStringLiteral("SUMMARY progress_events=%1 findings=%2 seconds=%3")
                .arg(objects)
                .arg(findings)
                .arg(double(clock.elapsed()) / 1000.0, 0, 'f', 2));
        return findings ? 1 : 0;
    } catch (const std::exception &e) {
        Err(QStringLiteral("qor-scan: ") + QString::fromUtf8(e.what()));
        Err(QString::fromUtf8("Qor安全引擎注册失败，请重新安装！"));
        return 3;
    }
}
