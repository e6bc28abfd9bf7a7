// SPDX-License-Identifier: GPL-2.0-or-later
// Support tool: runs one account operation exactly as the client does (through
// TInterThread on the shared service client) with the settings of a client
// folder, and prints the result.
//
//   qor-account [--dir FOLDER] [--time] login USER PASSWORD
//   qor-account [--dir FOLDER] reg USER PASSWORD EMAIL AGENT
//   qor-account [--dir FOLDER] checkagent AGENT
//   qor-account [--dir FOLDER] bindagent AGENT CID
//   qor-account [--dir FOLDER] changepwd CID OLD NEW
//   qor-account [--dir FOLDER] checkname NAME
//
// FOLDER holds the KX.ini to use (default: the program folder). A password
// given as "-" is read from standard input, one line per "-". Exit code 0 when
// the operation succeeded (its result then reads "成功"), 1 when it failed, 2
// for a usage error. --time adds the time the operation took, from its start
// to its end event ("elapsed_us N").

#include "common/Base_Thread.h"
#include "common/FileFun.h"
#include "common/ProgramInfo.h"
#include "client/globals/GlobalVars_Unt.h"
#include "client/workers/UInterThread.h"
#include "client/config/UserInfo.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTextStream>

#include <cstdio>
#include <iostream>
#include <string>

#include <termios.h>
#include <unistd.h>

namespace {


const char kUsage[] =
    "usage: qor-account [--dir FOLDER] [--time] COMMAND ARGS...\n"
    "  login USER PASSWORD\n"
    "  reg USER PASSWORD EMAIL AGENT\n"
    "  checkagent AGENT\n"
    "  bindagent AGENT CID\n"
    "  changepwd CID OLD NEW\n"
    "  checkname NAME\n"
    "FOLDER holds KX.ini (default: the program folder). A password given as \"-\"\n"
    "is read from standard input.\n";

int Usage()
{
    QTextStream(stderr) << kUsage;
    return 2;
}

// One line of standard input, without echo when it is a terminal.
QString ReadSecret(const QString &prompt)
{
    const bool tty = isatty(STDIN_FILENO);
    termios saved{};
    if (tty) {
        QTextStream(stderr) << prompt << Qt::flush;
        tcgetattr(STDIN_FILENO, &saved);
        termios quiet = saved;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
    }
    std::string line;
    std::getline(std::cin, line);
    if (tty) {
        tcsetattr(STDIN_FILENO, TCSANOW, &saved);
        QTextStream(stderr) << "\n";
    }
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return QString::fromStdString(line);
}

QString Secret(const QString &arg, const QString &prompt)
{
    return arg == QLatin1String("-") ? ReadSecret(prompt) : arg;
}

QString Masked(const QString &printClass)
{
    QStringList lines = printClass.split(QChar(13), Qt::SkipEmptyParts);
    for (QString &line : lines) {
        if (line.startsWith(QLatin1String("Password:")) && line.size() > 9)
            line = QStringLiteral("Password:") + QString(8, QLatin1Char('*'));
    }
    return lines.join(QLatin1Char('\n'));
}

} // namespace

int main(int argc, char *argv[])
{
    if (const int rc = ProgramInfo::AnswerHelpOrVersion(argc, argv, QStringLiteral("qor-account"),
                                                        QString::fromUtf8(kUsage));
        rc >= 0)
        return rc;
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);

    QString folder = FileFun::GetAppPath();
    if (args.size() >= 2 && args.first() == QLatin1String("--dir")) {
        folder = args.at(1);
        args = args.mid(2);
    }
    const bool timed = !args.isEmpty() && args.first() == QLatin1String("--time");
    if (timed)
        args.removeFirst();
    if (args.isEmpty())
        return Usage();
    const QString command = args.takeFirst();
    const QMap<QString, int> arity{{QStringLiteral("login"), 2},     {QStringLiteral("reg"), 4},
                                   {QStringLiteral("checkagent"), 1}, {QStringLiteral("bindagent"), 2},
                                   {QStringLiteral("changepwd"), 3},  {QStringLiteral("checkname"), 1}};
    if (!arity.contains(command) || args.size() != arity.value(command))
        return Usage();
    if (!QFileInfo(folder).isDir()) {
        QTextStream(stderr) << "qor-account: no such folder: " << folder << "\n";
        return 2;
    }

    GlobalVarsInit(QDir(folder).filePath(QStringLiteral("KX.ini")));

    QTextStream out(stdout);
    int exitCode = 1;
    QElapsedTimer clock;
    auto *runner = new TInterThread;
    runner->SetUserInfo(GUserInfo);
    runner->SetOnActiveTicket([&out](TInterThread *) { out << "OnActiveTicket\n" << Qt::flush; });
    runner->SetOnEnd([&](TInterThread *sender) {
        const qint64 elapsedUs = clock.nsecsElapsed() / 1000;
        const QString result = sender->ReturnResult();
        out << "ReturnResult: " << result << "\n";
        if (timed)
            out << "elapsed_us " << elapsedUs << "\n";
        if (command == QLatin1String("reg"))
            out << "UserID: " << sender->UserID() << "\n";
        if (command == QLatin1String("checkagent") || command == QLatin1String("bindagent")) {
            out << "Company: " << sender->Company() << "\n";
            out << "Tel: " << sender->Tel() << "\n";
            out << "Address: " << sender->Address() << "\n";
        }
        if (command == QLatin1String("login") && !GUserInfo->CID().isEmpty()) {
            out << Masked(GUserInfo->PrintClass()) << "\n";
            out << "TGTicket: " << GUserInfo->TGTicket() << "\n";
            out << "SPTicket: " << GUserInfo->SPTicket() << "\n";
            out << "TGWS_Ticket: " << GUserInfo->TGWS_Ticket() << "\n";
            out << "USERWS_Ticket: " << GUserInfo->USERWS_Ticket() << "\n";
            out << "BBWS_Ticket: " << GUserInfo->BBWS_Ticket() << "\n";
            out << "WTLQ_Ticket: " << GUserInfo->WTLQ_Ticket() << "\n";
        }
        out << Qt::flush;
        exitCode = sender->Succeeded() ? 0 : 1;
        QCoreApplication::quit();
    });

    clock.start();
    if (command == QLatin1String("login"))
        runner->Login(args.at(0), Secret(args.at(1), QStringLiteral("密码：")), true);
    else if (command == QLatin1String("reg"))
        runner->Reg(args.at(0), Secret(args.at(1), QStringLiteral("密码：")), args.at(2), args.at(3));
    else if (command == QLatin1String("checkagent"))
        runner->CheckAgent(args.at(0));
    else if (command == QLatin1String("bindagent"))
        runner->BindAgent(args.at(0), args.at(1));
    else if (command == QLatin1String("changepwd")) {
        const QString oldPwd = Secret(args.at(1), QStringLiteral("原密码："));
        const QString newPwd = Secret(args.at(2), QStringLiteral("新密码："));
        runner->ChangePwd(args.at(0), oldPwd, newPwd);
    } else if (command == QLatin1String("checkname"))
        runner->CheckUserName(args.at(0));

    app.exec();
    TBaseThread::ShutdownAll();
    TBaseThread::CloseSynchronize();
    GlobalVarsFinalize();
    return exitCode;
}
