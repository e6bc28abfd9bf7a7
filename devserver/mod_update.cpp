// SPDX-License-Identifier: GPL-2.0-or-later
// The update host's contents: the descriptions of the three channels
// ("Kavo/release", "Kavo/debug", "Kavo/debug2", each "Update.xml") and the
// programs they list, written below the content folder at start from a folder
// of built programs and signed with the update key (minisign signatures beside
// every file, "<file>.minisig", whose trusted comment names the file and its
// version). The files module serves them at /update/Kavo/...
//
// Control (web listener):
//   POST /_update/publish?name=N[&version=V][&channel=C]
//        publishes a newer build of program N: a copy of it whose version record
//        is V (default: the published version with its last part raised by one),
//        made with qor-setversion, listed in channel C (default: all three).
//        Answers JSON {"name","version","path"}.
//   GET  /_update/state  JSON of the published items of every channel.
//
// Item addresses are relative to the description ("files/<version>/<name>"), as
// the listener's port is only known once it is bound.

#include "Control.h"
#include "DevServer.h"

#include "common/sign/Minisign.h"
#include "platform/VersionRecord.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <QXmlStreamWriter>

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unistd.h>
#include <vector>

namespace devserver {

namespace {

namespace fs = std::filesystem;

// The programs a client folder holds, with their titles in the descriptions.
struct Program {
    // Must match the file name in the programs folder; publish accepts only these names.
    const char *name;
    const char *title;
};
// The order here is the order of the items in every description.
const Program kPrograms[] = {
    {"Ventrell", "QorTessaro主程序"},
    {"QorBrowser.so", "网页浏览组件"},
    {"Fendrel", "QorTessaro守护程序"},
    {"regsvr", "组件注册工具"},
    {"GuardEngineQor.so", "安全扫描引擎"},
};
// A publish without a channel goes to all of these.
const char *const kChannels[] = {"release", "debug", "debug2"};

// url is relative to the channel's Update.xml; version is the one written into the placed copy.
struct Item {
    std::string name, title, version, url;
};

// lock serialises publish and state, since both read channels and publish rewrites files; enabled
// is true only after Generate succeeded, and error keeps its message.
struct State {
    std::mutex lock;
    bool enabled = false;
    std::string error;
    QString kavo;                 // <content>/Kavo/
    QString programs;             // folder of the built programs
    Minisign::SecretKey key;
    std::map<std::string, std::vector<Item>> channels;
};

QString Q(const std::string &s)
{
    return QString::fromStdString(s);
}

// Gives a rewritten file a modification time after the one it had, so that a
// client holding the old copy (dated with whole seconds) is never told "not
// modified".
void BumpTime(const QString &file, qint64 previousSecs)
{
    std::error_code ec;
    const fs::path p = QFile::encodeName(file).toStdString();
    const auto now = fs::last_write_time(p, ec);
    if (ec)
        return;
    const auto nowSecs = std::chrono::duration_cast<std::chrono::seconds>(
        std::chrono::file_clock::to_sys(now).time_since_epoch()).count();
    // A missing old file gives previousSecs -1, so any time passes; a rewrite within the same
    // second, old time 1000 and new 1000, is moved to 1001.
    if (nowSecs > previousSecs)
        return;
    const auto wanted = std::chrono::file_clock::from_sys(
        std::chrono::sys_seconds(std::chrono::seconds(previousSecs + 1)));
    fs::last_write_time(p, wanted, ec);
}

// -1 for a file that does not exist yet, so BumpTime leaves newly made files alone.
qint64 ModifiedSecs(const QString &file)
{
    const QFileInfo fi(file);
    return fi.exists() ? fi.lastModified().toSecsSinceEpoch() : -1;
}

bool WriteFile(const QString &file, const QByteArray &bytes)
{
    const qint64 before = ModifiedSecs(file);
    // QSaveFile writes a temporary file and renames it on commit, so the served file is either the
    // old or the whole new one.
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit())
        return false;
    BumpTime(file, before);
    return true;
}

bool SignInto(State &s, const QString &file, const QString &name, const QString &version, std::string *error)
{
    // The trusted comment names the file as given in name and its version, with the signing time.
    const QString sig = file + QStringLiteral(".minisig");
    const qint64 before = ModifiedSecs(sig);
    QString why;
    if (!Minisign::SignFile(file, sig, s.key,
                            Minisign::UpdateComment(name, version, QDateTime::currentSecsSinceEpoch()), &why)) {
        *error = why.toStdString();
        return false;
    }
    BumpTime(sig, before);
    return true;
}

// Builds the description from the in-memory item list, writes it and signs it; s.channels[channel]
// creates an empty list for a channel not yet known.
bool WriteChannel(State &s, const std::string &channel, std::string *error)
{
    QByteArray xml;
    QXmlStreamWriter w(&xml);
    w.setAutoFormatting(true);
    w.writeStartDocument();
    w.writeStartElement(QStringLiteral("Update"));
    for (const Item &item : s.channels[channel]) {
        w.writeStartElement(QStringLiteral("Item"));
        // Path is always empty and FaceUpdate always true.
        w.writeAttribute(QStringLiteral("Path"), QString());
        w.writeAttribute(QStringLiteral("Name"), Q(item.name));
        w.writeAttribute(QStringLiteral("Ver"), Q(item.version));
        w.writeAttribute(QStringLiteral("FaceUpdate"), QStringLiteral("true"));
        w.writeAttribute(QStringLiteral("Title"), Q(item.title));
        w.writeAttribute(QStringLiteral("Url"), Q(item.url));
        w.writeEndElement();
    }
    w.writeEndElement();
    w.writeEndDocument();
    const QString folder = s.kavo + Q(channel) + QLatin1Char('/');
    const QString file = folder + QStringLiteral("Update.xml");
    if (!QDir().mkpath(folder) || !WriteFile(file, xml)) {
        *error = "cannot write " + file.toStdString();
        return false;
    }
    const QString rel = QStringLiteral("Kavo/") + Q(channel) + QStringLiteral("/Update.xml");
    // The description is signed with the current seconds as its version, so each rewrite carries a
    // new signed version.
    return SignInto(s, file, rel, QString::number(QDateTime::currentSecsSinceEpoch()), error);
}

// Puts a program under <Kavo>/files/<version>/<name> (linked when the folders
// share a file system, copied otherwise) and signs it.
bool PlaceFile(State &s, const QString &source, const std::string &name, const std::string &version,
               bool setVersion, std::string *error)
{
    // A hard link shares the source's data, so when the copy is to get a new version record it is
    // always copied, leaving the built program unchanged.
    const QString folder = s.kavo + QStringLiteral("files/") + Q(version) + QLatin1Char('/');
    const QString target = folder + Q(name);
    QDir().mkpath(folder);
    // Removed first because link() fails on an existing name and QFile::copy does not overwrite.
    QFile::remove(target);
    if (setVersion || ::link(QFile::encodeName(source).constData(), QFile::encodeName(target).constData()) != 0) {
        if (!QFile::copy(source, target)) {
            *error = "cannot copy " + source.toStdString();
            return false;
        }
    }
    if (setVersion) {
        // qor-setversion is looked for beside this server's own executable, found through
        // /proc/self/exe.
        const QString tool = QFileInfo(QFile::decodeName(fs::read_symlink("/proc/self/exe").string().c_str()))
                                 .absolutePath() + QStringLiteral("/qor-setversion");
        if (QProcess::execute(tool, {target, Q(version)}) != 0) {
            *error = "qor-setversion failed on " + target.toStdString();
            // The copy is removed on failure so no unsigned file with a wrong version stays
            // listed.
            QFile::remove(target);
            return false;
        }
    }
    // Programs are signed under their bare name, unlike the descriptions.
    return SignInto(s, target, Q(name), Q(version), error);
}

std::string RaisedVersion(const std::string &version)
{
    QStringList parts = Q(version).split(QLatin1Char('.'));
    if (parts.isEmpty() || version.empty())
        return "1.0.0.1";
    parts.last() = QString::number(parts.last().toLongLong() + 1);
    return parts.join(QLatin1Char('.')).toStdString();
}

// Reads the key, clears Kavo/, places and signs each program that has a version record, then
// writes every channel with the same list; the first failure stops it with error set.
bool Generate(State &s, const Options &o, std::string *error)
{
    QFile keyFile(Q(o.updateKeyFile));
    QString why;
    if (!keyFile.open(QIODevice::ReadOnly) || !Minisign::ParseSecretKey(keyFile.readAll(), &s.key, &why)) {
        *error = "cannot read the update key " + o.updateKeyFile + ": " + why.toStdString();
        return false;
    }
    s.programs = QDir(Q(o.programsDir)).absolutePath() + QLatin1Char('/');
    s.kavo = QDir(Q(o.contentDir)).absolutePath() + QStringLiteral("/Kavo/");
    QDir(s.kavo).removeRecursively();
    std::vector<Item> items;
    for (const Program &p : kPrograms) {
        const QString source = s.programs + QLatin1String(p.name);
        const QString version = qor::platform::ReadVersionRecord(source);
        // A program without a version record, or missing, is left out of every description.
        if (version.isEmpty())
            continue;
        // "../files/..." resolves from Kavo/<channel>/Update.xml to Kavo/files/<version>/<name>.
        Item item{p.name, p.title, version.toStdString(), "../files/" + version.toStdString() + "/" + p.name};
        if (!PlaceFile(s, source, item.name, item.version, false, error))
            return false;
        items.push_back(item);
    }
    for (const char *c : kChannels) {
        s.channels[c] = items;
        if (!WriteChannel(s, c, error))
            return false;
    }
    return true;
}

std::string StateJson(State &s)
{
    std::string out = "{";
    bool firstChannel = true;
    for (auto &[channel, items] : s.channels) {
        out += (firstChannel ? "" : ",") + JsonString(channel) + ":[";
        firstChannel = false;
        for (size_t i = 0; i < items.size(); ++i) {
            out += (i ? "," : "") + std::string("{\"name\":") + JsonString(items[i].name)
                   + ",\"version\":" + JsonString(items[i].version) + ",\"url\":" + JsonString(items[i].url) + "}";
        }
        out += "]";
    }
    return out + "}";
}

void Install(DevServer &server)
{
    auto s = std::make_shared<State>();
    // Without a programs folder nothing is generated and enabled stays false, so both endpoints
    // answer 409.
    if (!server.options.programsDir.empty()) {
        std::string error;
        s->enabled = Generate(*s, server.options, &error);
        s->error = error;
        if (!s->enabled)
            server.Log("[update] " + error);
    }

    server.web.Post("/_update/publish", [s](const httplib::Request &req, httplib::Response &res) {
        // The whole publish runs under the lock so two publishes cannot interleave file writes and
        // list updates.
        std::lock_guard<std::mutex> guard(s->lock);
        if (!s->enabled) {
            res.status = 409;
            res.set_content("no programs are published (start with --programs DIR)\n", "text/plain");
            return;
        }
        const std::string name = req.get_param_value("name");
        const Program *program = nullptr;
        // The name must be one of the known programs and exist as a file before any path built
        // from it is used.
        for (const Program &p : kPrograms)
            if (name == p.name)
                program = &p;
        const QString source = s->programs + Q(name);
        if (!program || !QFileInfo(source).isFile()) {
            res.status = 404;
            res.set_content("unknown program\n", "text/plain");
            return;
        }
        std::string channel = req.get_param_value("channel");
        std::vector<std::string> targets;
        for (const char *c : kChannels)
            if (channel.empty() || channel == c)
                targets.push_back(c);
        if (targets.empty()) {
            res.status = 400;
            res.set_content("unknown channel\n", "text/plain");
            return;
        }
        std::string current = qor::platform::ReadVersionRecord(source).toStdString();
        for (const Item &item : s->channels[targets.front()])
            if (item.name == name)
                current = item.version;
        std::string version = req.get_param_value("version");
        if (version.empty())
            version = RaisedVersion(current);
        std::string error;
        // Length and characters are checked before PlaceFile, so an invalid version writes
        // nothing; an empty error then means the check refused it.
        if (version.size() >= qor::platform::VersionRecordCapacity
            || version.find_first_not_of("0123456789.") != std::string::npos
            || !PlaceFile(*s, source, name, version, true, &error)) {
            res.status = 500;
            res.set_content((error.empty() ? "invalid version" : error) + "\n", "text/plain");
            return;
        }
        // Each target channel gets the item replaced or appended and its description rewritten and
        // re-signed; a failure stops here with earlier channels already updated.
        for (const std::string &c : targets) {
            std::vector<Item> &items = s->channels[c];
            Item fresh{name, program->title, version, "../files/" + version + "/" + name};
            bool found = false;
            for (Item &item : items) {
                if (item.name == name) {
                    item = fresh;
                    found = true;
                }
            }
            if (!found)
                items.push_back(fresh);
            if (!WriteChannel(*s, c, &error)) {
                res.status = 500;
                res.set_content(error + "\n", "text/plain");
                return;
            }
        }
        // path is relative to the content folder.
        res.set_content("{\"name\":" + JsonString(name) + ",\"version\":" + JsonString(version) + ",\"path\":"
                            + JsonString("Kavo/files/" + version + "/" + name) + "}",
                        "application/json");
    });

    server.web.Get("/_update/state", [s](const httplib::Request &, httplib::Response &res) {
        std::lock_guard<std::mutex> guard(s->lock);
        if (!s->enabled) {
            res.status = 409;
            res.set_content(s->error + "\n", "text/plain");
            return;
        }
        res.set_content(StateJson(*s), "application/json");
    });
}

} // namespace

QOR_DEVSERVER_MODULE(update, Install);

} // namespace devserver
