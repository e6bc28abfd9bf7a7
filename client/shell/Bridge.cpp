// SPDX-License-Identifier: GPL-2.0-or-later
#include "Bridge.h"

#include "BrowserHost.h"
#include "client/browser/Chromium.h"
#include "common/FileFun.h"
#include "client/globals/GlobalVars_Unt.h"
#include "client/config/KXConfig.h"
#include "common/Logger_Unt.h"
#include "client/service/UKXInterface.h"
#include "client/workers/UploadThread.h"
#include "client/config/UserInfo.h"
#include "platform/Process.h"

#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaMethod>
#include <QLabel>
#include <QPixmap>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <cmath>

namespace {

// The name under which the bridge's script is set on every page; UpdateState replaces the script
// under this same name, and the destructor clears it by it.
const QString ScriptName = QStringLiteral("qor-bridge");

// Lets QJsonDocument quote the value as a one-element array and then cuts off the brackets, so a"b
// becomes "a\"b", with its quotes and escapes ready to paste into JSON or script text.
QString JsonString(const QString &value)
{
    const QByteArray array = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    // ["..."] -> "..."
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

// Gives an empty string when the file cannot be opened, so an unreadable resource yields an empty
// script body rather than an error.
QString ReadFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll());
}

// The engine's conversions of a script value.
QString ArgText(const QVariantList &args, int i)
{
    // A missing argument reads as empty text, as do null, invalid, map and list values further
    // down.
    if (i >= args.size())
        return {};
    const QVariant &v = args.at(i);
    switch (v.typeId()) {
    case QMetaType::Bool:
        return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QMetaType::Double: {
        const double d = v.toDouble();
        // Whole doubles below 1e15 in magnitude print as integers, so 1e10 gives "10000000000"
        // instead of "1e+10" and 3.0 gives "3"; other numbers use the shortest text that reads
        // back to the same double.
        if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 1e15)
            return QString::number(static_cast<qint64>(d));
        return QString::number(d, 'g', QLocale::FloatingPointShortest);
    }
    case QMetaType::QString:
        return v.toString();
    default:
        if (v.isNull() || !v.isValid())
            return {};
        // Any other type that converts to a 64-bit integer is passed on as its text; maps and
        // lists are excluded by type even when Qt could convert them.
        if (v.canConvert<qint64>() && v.typeId() != QMetaType::QVariantMap && v.typeId() != QMetaType::QVariantList)
            return v.toString();
        return {};
    }
}

int ArgInt(const QVariantList &args, int i)
{
    // A missing argument reads as 0.
    if (i >= args.size())
        return 0;
    const QVariant &v = args.at(i);
    switch (v.typeId()) {
    case QMetaType::Bool:
        return v.toBool() ? 1 : 0;
    case QMetaType::Double: {
        const double d = v.toDouble();
        // NaN, infinities and values beyond ±2147483647 become 0 instead of overflowing the cast;
        // the rest truncate toward zero, so 2.9 gives 2 and -2.9 gives -2.
        if (!std::isfinite(d) || std::fabs(d) > 2147483647.0)
            return 0;
        return static_cast<int>(d);
    }
    case QMetaType::QString: {
        bool ok = false;
        // Text is trimmed and read as a double, so " 12.7 " gives 12; text that is not a number
        // gives 0.
        const double d = v.toString().trimmed().toDouble(&ok);
        if (!ok || !std::isfinite(d) || std::fabs(d) > 2147483647.0)
            return 0;
        return static_cast<int>(d);
    }
    default:
        return v.canConvert<int>() ? v.toInt() : 0;
    }
}

bool ArgBool(const QVariantList &args, int i)
{
    // The cases follow script truthiness, and a missing argument counts as false.
    if (i >= args.size())
        return false;
    const QVariant &v = args.at(i);
    switch (v.typeId()) {
    case QMetaType::Bool:
        return v.toBool();
    case QMetaType::Double: {
        const double d = v.toDouble();
        // 0 and NaN are false; every other number, negative ones included, is true.
        return d != 0 && !std::isnan(d);
    }
    case QMetaType::QString:
        // Any non-empty text is true, even "false" or "0".
        return !v.toString().isEmpty();
    case QMetaType::QVariantMap:
    case QMetaType::QVariantList:
        return true;
    default:
        return v.isValid() && !v.isNull() && v.toBool();
    }
}

QString OriginKey(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    if ((scheme != QLatin1String("http") && scheme != QLatin1String("https")) || url.host().isEmpty())
        return {};
    // port() returns the given default when the address names none, so an absent port and an
    // explicit default one end up alike in the comparison below.
    const int port = url.port(scheme == QLatin1String("https") ? 443 : 80);
    QString key = scheme + QStringLiteral("://") + url.host().toLower();
    if (port != (scheme == QLatin1String("https") ? 443 : 80))
        key += QLatin1Char(':') + QString::number(port);
    return key;
}

QString LocalFolder()
{
    // cleanPath drops any trailing slash, and exactly one is put back, so a prefix built from this
    // matches files inside the folder and not a sibling folder whose name merely begins the same
    // way.
    QString folder = QDir::cleanPath(TBrowserHost::LocalPagesFolder());
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return folder;
}

// A line of the injected script's header: documents whose address begins with
// prefix ("*" stands for any text; the engine takes "?" and backslashes as
// they are).
QString IncludeLine(const QString &prefix)
{
    return QStringLiteral("// @include ") + prefix + QStringLiteral("*\n");
}

} // namespace

// The page script lives in this library's resources.
static void InitBridgeResources()
{
    // Registers the resource file named bridge so that ":/bridge/external.js" can be read; Qt's
    // rule for this macro is that it is not used inside a namespace, so it sits in a plain static
    // function outside the anonymous one.
    Q_INIT_RESOURCE(bridge);
}

// ---- TBridgePage --------------------------------------------------------------------------

TBridgePage::TBridgePage(TBridge *bridge, TChromium *chrm) : QObject(chrm), FBridge(bridge), FChrm(chrm) {}

TChromium *TBridgePage::Page() const
{
    // A browser whose page has not been made yet has nothing to talk to.
    return FChrm && FChrm->HasPage() ? FChrm.data() : nullptr;
}

void TBridgePage::call(const QString &token, const QString &name, const QVariantList &args)
{
    // Every call from a page goes through Execute, which checks the token and the page's address
    // first; Execute's return value is not passed back through this slot.
    FBridge->Execute(this, token, name, args);
}

QString TBridgePage::values(const QString &token)
{
    // Returns the state JSON only when MayCall accepts the token and the page, otherwise an empty
    // string.
    return FBridge->Values(this, token);
}

// ---- TBridge ------------------------------------------------------------------------------

TBridge::TBridge(QObject *parent) : QObject(parent), FChooser(&TBridge::DefaultFileChooser)
{
    InitBridgeResources();
    // The token is two 64-bit numbers from the system's random source, each in hex without leading
    // zeros, so its length varies up to 32 characters; pages have to send it back with every call
    // and every values request.
    const quint64 a = QRandomGenerator::system()->generate64();
    const quint64 b = QRandomGenerator::system()->generate64();
    FToken = QString::number(a, 16) + QString::number(b, 16);

    if (GConfig) {
        const QStringList addresses = {
            GConfig->TGUrl(),        GConfig->SPUrl(),         GConfig->BBUrl(),
            GConfig->FWUrl(),        GConfig->RegUrl(),        GConfig->LoginUrl(),
            GConfig->ToolUrl(),      GConfig->UserUrl(),       GConfig->PortUrl(),
            GConfig->ChargeUrl(),    GConfig->OlmUrl(),        GConfig->OlmDomain(),
            GConfig->ShangPuDomain(), GConfig->TicketService(), GConfig->TicketFWUrl(),
            GConfig->CenterTicketService(), GConfig->TGWSURL(), GConfig->USERWSURL(),
            GConfig->BBWSURL(),      GConfig->WTLQURL()};
        // Only each address's origin becomes trusted; blank or non-http addresses give no key and
        // add nothing, and since no page is attached yet each addition only refreshes FState.
        for (const QString &address : addresses)
            AddTrustedOrigin(QUrl(address.trimmed()));
    }
    // Set after the loop so FState holds the state even when GConfig is absent and no
    // AddTrustedOrigin ran.
    FState = StateJson();
    // Open pages follow the session record as it changes; every load start
    // looks too, before the new document exists.
    if (GUserInfo)
        connect(GUserInfo->Notifier(), &TSessionNotifier::Changed, this, [this] { UpdateState(false); });
}

TBridge::~TBridge()
{
    // Running uploads go on without their page relays and free themselves.
    for (const QPointer<TUploadThread> &t : std::as_const(FUploads)) {
        // Each upload's callbacks capture this, so they are emptied before Stop and no callback
        // can reach the destroyed bridge.
        if (!t)
            continue;
        t->SetOnWork({});
        t->SetOnDone({});
        t->SetOnAllDone({});
        t->Stop();
    }
    // Pages that outlive the bridge lose its channel object and script, so their next documents
    // get nothing from it.
    for (const QPointer<TBridgePage> &p : std::as_const(FPages))
        if (p && p->Page()) {
            p->Page()->SetChannelObject(QStringLiteral("bridge"), nullptr);
            p->Page()->SetDocumentScript(ScriptName, QString());
        }
}

void TBridge::AddTrustedOrigin(const QUrl &url)
{
    const QString key = OriginKey(url);
    // A new origin forces a rebuild because each page's script carries the origin list in its
    // header and config even when the state text is unchanged; a duplicate or keyless address
    // changes nothing.
    if (!key.isEmpty() && !FOrigins.contains(key)) {
        FOrigins.insert(key);
        UpdateState(true);
    }
}

bool TBridge::IsTrusted(const QUrl &url) const
{
    // Local pages are trusted whatever their origin; any other address is trusted only when its
    // origin key was added, and its path or query never matters.
    if (TBrowserHost::IsLocalPage(url))
        return true;
    const QString key = OriginKey(url);
    return !key.isEmpty() && FOrigins.contains(key);
}

QString TBridge::CheckLoginText()
{
    QString cid, name, password;
    // With nobody signed in all three values stay empty strings.
    if (GUserInfo && !GUserInfo->CID().isEmpty()) {
        cid = GUserInfo->CID();
        name = GUserInfo->UserName();
        // A sign-in by web link holds the digest already.
        const auto [text, isDigest] = GUserInfo->PasswordAndKind();
        // Either form ends up as the same lower-case digest text, so a plain password is passed
        // through Md5Lower here and a stored digest is only lower-cased.
        password = isDigest ? text.toLower() : Md5Lower(text);
    }
    // Assembled by hand with fixed key order, each value quoted by JsonString.
    return QStringLiteral("{\"CID\":") + JsonString(cid) + QStringLiteral(",\"UserName\":") + JsonString(name) +
           QStringLiteral(",\"Password\":") + JsonString(password) + QStringLiteral("}");
}

QString TBridge::JsString(const QString &value)
{
    // For example a value containing "</script>" comes out with "<\/script>" inside its quotes,
    // and the line separators U+2028 and U+2029 come out as escapes.
    QString s = JsonString(value);
    // Safe inside an HTML script element and in older script engines too.
    s.replace(QStringLiteral("</"), QStringLiteral("<\\/"));
    s.replace(QChar(0x2028), QStringLiteral("\\u2028"));
    s.replace(QChar(0x2029), QStringLiteral("\\u2029"));
    return s;
}

QString TBridge::StateJson() const
{
    QJsonObject o;
    // "login" carries CheckLoginText's JSON as a string, not as a nested object; the compact text
    // of the whole object is what UpdateState compares to detect a change.
    o.insert(QStringLiteral("login"), CheckLoginText());
    o.insert(QStringLiteral("testParam"), FTestParam);
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

QString TBridge::ScriptSource() const
{
    QJsonObject config;
    // FState is parsed back into an object so the config embeds the state as JSON, not as quoted
    // text.
    config.insert(QStringLiteral("state"), QJsonDocument::fromJson(FState.toUtf8()).object());
    QJsonArray origins;
    for (const QString &o : FOrigins)
        origins.append(o);
    config.insert(QStringLiteral("origins"), origins);
    config.insert(QStringLiteral("local"),
                  QString::fromUtf8(QUrl::fromLocalFile(LocalFolder()).toEncoded(QUrl::FullyEncoded)));
    config.insert(QStringLiteral("token"), FToken);
    QString configText = QString::fromUtf8(QJsonDocument(config).toJson(QJsonDocument::Compact));
    // The config text is pasted into script source, where these two characters would end a line in
    // older engines.
    configText.replace(QChar(0x2028), QStringLiteral("\\u2028"));
    configText.replace(QChar(0x2029), QStringLiteral("\\u2029"));

    // The engine injects the script only into documents whose address matches
    // one of these patterns (trusted origins and the local pages' folder): the
    // token and the values never reach another document. The script checks
    // its document again itself.
    QString header = QStringLiteral("// ==UserScript==\n");
    // Sorted because QSet iteration order is unspecified: the same set of origins then always
    // gives the same header.
    QStringList trustedOrigins = FOrigins.values();
    trustedOrigins.sort();
    for (const QString &o : std::as_const(trustedOrigins))
        header += IncludeLine(o + QLatin1Char('/'));
    header += IncludeLine(QString::fromUtf8(QUrl::fromLocalFile(LocalFolder()).toEncoded(QUrl::FullyEncoded)));
    header += QStringLiteral("// ==/UserScript==\n");

    // The channel's own script comes with the engine (the engine is loaded by
    // then: only a page that exists gets the script).
    const QString channelLib = TChromium::ChannelLibrary();
    // The resource is read once per process and reused by later calls; if it could not be read the
    // body stays empty.
    static const QString external = ReadFile(QStringLiteral(":/bridge/external.js"));
    QString body = external;
    // The config replaces the placeholder, and the channel library and body are wrapped in a
    // function expression that runs at once, so their names stay local to it.
    body.replace(QStringLiteral("__QOR_CONFIG__"), configText);
    return header + QStringLiteral("(function () {\n") + channelLib + QStringLiteral("\n") + body +
           QStringLiteral("\n})();\n");
}

void TBridge::Attach(TChromium *chrm)
{
    // A null browser, or one that already has an endpoint, is ignored, so each browser gets at
    // most one TBridgePage.
    if (!chrm)
        return;
    for (const QPointer<TBridgePage> &p : std::as_const(FPages))
        if (p && p->Chrm() == chrm)
            return;
    // The endpoint's parent is the browser, so it is deleted with it and its guarded entry in
    // FPages turns null.
    auto *endpoint = new TBridgePage(this, chrm);
    FPages.append(endpoint);
    // Every load start recomputes the state, so a navigation picks up session changes before its
    // new document runs the script.
    connect(chrm, &TChromium::LoadStart, this, [this] { UpdateState(false); });
    // The channel and the script go on the page once it is made: at once when
    // it exists, otherwise before its first use.
    const QPointer<TBridge> self(this);
    const QPointer<TBridgePage> object(endpoint);
    // Guarded pointers make a deferred install do nothing when the bridge or the endpoint is gone
    // by the time the page is made.
    const auto install = [self, object](TChromium *page) {
        if (!self || !object)
            return;
        page->SetChannelObject(QStringLiteral("bridge"), object);
        page->SetDocumentScript(ScriptName, self->ScriptSource());
    };
    // With the endpoint as context, the single-shot connection is also dropped if the endpoint
    // dies before PageMade fires.
    if (chrm->HasPage())
        install(chrm);
    else
        connect(chrm, &TChromium::PageMade, endpoint, install, Qt::SingleShotConnection);
}

void TBridge::SessionChanged()
{
    // The public entry for the same refresh the session notifier triggers.
    UpdateState(false);
}

void TBridge::UpdateState(bool force)
{
    const QString state = StateJson();
    // force rebuilds the scripts even when the state text is unchanged, as a new trusted origin
    // needs.
    if (!force && state == FState)
        return;
    // Under force with unchanged state this is false, so pages get the new script but no
    // stateChanged notice.
    const bool stateChanged = state != FState;
    FState = state;
    QString source; // made for the first page that exists
    for (const QPointer<TBridgePage> &p : std::as_const(FPages)) {
        if (!p || !p->Page())
            continue;
        // The source is built lazily and once, then shared by all live pages; with no live page
        // nothing is built.
        if (source.isEmpty())
            source = ScriptSource();
        p->Page()->SetDocumentScript(ScriptName, source);
        // Only a trusted page is told (it fetches the values through a checked
        // call); a page elsewhere gets its values with its next trusted document.
        if (stateChanged && IsTrusted(p->Page()->url()))
            emit p->stateChanged();
    }
}

void TBridge::RunInPage(TChromium *chrm, const QString &script)
{
    // Trust is checked against the browser's current address at run time, because it may have
    // navigated since the script was made, for example between two upload progress reports.
    if (!chrm)
        return;
    // A browser without a page yet shows nothing that could be trusted.
    TChromium *page = chrm->HasPage() ? chrm : nullptr;
    const QUrl url = page ? page->url() : QUrl();
    if (!page || !IsTrusted(url)) {
        WriteLog(QStringLiteral("bridge: a script for a page that is no longer trusted was dropped: ") +
                 url.toDisplayString());
        return;
    }
    // ScriptRun is emitted before the script runs, and only for scripts that passed the check.
    emit ScriptRun(chrm, script);
    page->RunJavaScript(script);
}

bool TBridge::MayCall(TBridgePage *from, const QString &token, const QString &name)
{
    TChromium *page = from ? from->Page() : nullptr;
    const QUrl pageUrl = page ? page->url() : QUrl();
    // A call is allowed only when the endpoint has a live page, the token is non-empty and equal
    // to FToken, and the page's current address is trusted; each refusal is logged and signalled
    // with the name and address.
    if (page && !token.isEmpty() && token == FToken && IsTrusted(pageUrl))
        return true;
    WriteLog(QStringLiteral("bridge: call \"") + name + QStringLiteral("\" refused from ") + pageUrl.toDisplayString());
    emit CallRefused(name, pageUrl);
    return false;
}

QString TBridge::Values(TBridgePage *from, const QString &token)
{
    if (!MayCall(from, token, QStringLiteral("values")))
        return {};
    // Refreshed first so a page asking for values gets the current session even when no change
    // notice has reached it yet.
    UpdateState(false);
    return FState;
}

QVariant TBridge::Execute(TBridgePage *from, const QString &token, const QString &name, const QVariantList &args)
{
    // Names that match no branch do nothing; CallDone is still emitted for every allowed call, and
    // result is set only for checklogin, GetTestParam and GetMessage.
    if (!MayCall(from, token, name))
        return {};

    QVariant result;
    if (name == QLatin1String("viewFromChrome")) {
        const QString url = ArgText(args, 0);
        const QString number = ArgText(args, 1);
        // Both the address and the second argument must be non-empty, and the address must pass
        // MayShow.
        if (!url.isEmpty() && !number.isEmpty()) {
            if (TBrowserHost::MayShow(url))
                emit ViewRequested(url, number);
            else
                WriteLog(QStringLiteral("bridge: viewFromChrome refused for the address ") + url);
        }
    } else if (name == QLatin1String("dealResult")) {
        const QString ids = ArgText(args, 0);
        // Empty ids show the user a message instead of reaching the scanner.
        if (ids.isEmpty())
            emit MessageRequested(QStringLiteral("请选择处理项"));
        else
            ToScanner(&TBridge::ScanRepairRequested, ids, name);
    } else if (name == QLatin1String("getUserInfo")) {
        if (GUserInfo)
            GUserInfo->SetProjectState(ArgText(args, 0));
    } else if (name == QLatin1String("getProgress")) {
    } else if (name == QLatin1String("believe")) {
        ToScanner(&TBridge::ScanTrustRequested, ArgText(args, 0), name);
    } else if (name == QLatin1String("openUrl")) {
        const QString address = ArgText(args, 0);
        // Arguments: 0 the address, 1 a text, 2 and 3 integers passed through as they are, and 4
        // equal to 1 chooses the second browser form.
        if (!TBrowserHost::MayShow(address)) {
            WriteLog(QStringLiteral("bridge: openUrl refused for the address ") + address);
        } else if (ArgInt(args, 4) == 1) {
            emit SecondBrowserFormRequested(ArgInt(args, 2), ArgInt(args, 3), ArgText(args, 1), address);
        } else {
            emit BrowserFormRequested(ArgInt(args, 2), ArgInt(args, 3), ArgText(args, 1), address, false);
        }
    } else if (name == QLatin1String("closeform")) {
        // An argument of 1 maps to form 2; anything else, a missing argument included, maps to
        // form 1.
        emit CloseBrowserFormRequested(ArgInt(args, 0) == 1 ? 2 : 1);
    } else if (name == QLatin1String("reload")) {
        emit ReloadPagesRequested();
    } else if (name == QLatin1String("reloadTicket")) {
        emit ReloadTicketRequested();
    } else if (name == QLatin1String("checklogin")) {
        result = CheckLoginText();
    } else if (name == QLatin1String("closeBrower")) {
        emit CloseBrowserFormRequested(1);
    } else if (name == QLatin1String("login")) {
        emit SignInFormRequested();
    } else if (name == QLatin1String("upload")) {
        Upload(args);
    } else if (name == QLatin1String("buy")) {
        emit BuyRequested();
    } else if (name == QLatin1String("copy")) {
        if (QClipboard *clipboard = QGuiApplication::clipboard())
            clipboard->setText(ArgText(args, 0));
    } else if (name == QLatin1String("view")) {
        const QString address = ArgText(args, 0);
        // An allowed address is converted by TChromium::ToUrl, fully encoded, and opened by the
        // desktop's handler.
        if (TBrowserHost::MayShow(address))
            qor::platform::OpenWithDesktop(QString::fromUtf8(TChromium::ToUrl(address).toEncoded(QUrl::FullyEncoded)));
        else
            WriteLog(QStringLiteral("bridge: view refused for the address ") + ArgText(args, 0));
    } else if (name == QLatin1String("setappinfo")) {
        // Stores the project state and then asks for the login info to be redrawn.
        if (GUserInfo)
            GUserInfo->SetProjectState(ArgText(args, 0));
        emit LoginInfoRequested();
    } else if (name == QLatin1String("SetTestParam")) {
        // Only exactly one string argument is taken; any other shape is ignored without a message,
        // and UpdateState passes the new value to pages as testParam.
        if (args.size() == 1 && args.at(0).typeId() == QMetaType::QString) {
            FTestParam = args.at(0).toString();
            UpdateState(false);
        }
    } else if (name == QLatin1String("GetTestParam")) {
        result = FTestParam;
    } else if (name == QLatin1String("GetMessage")) {
        result = QStringLiteral("Calling a function on a native object succeeded.");
    }
    emit CallDone(name);
    return result;
}

bool TBridge::ToScanner(void (TBridge::*signal)(const QString &), const QString &value, const QString &name)
{
    // A signal with no receiver would lose the request without trace, so the connection is checked
    // first and a missing scanner is logged and reported as false.
    if (!isSignalConnected(QMetaMethod::fromSignal(signal))) {
        WriteLog(QStringLiteral("bridge: ") + name + QStringLiteral(": the scanner is not available"));
        return false;
    }
    emit(this->*signal)(value);
    return true;
}

// ---- upload -------------------------------------------------------------------------------

QString TBridge::DialogFilter(const QString &filter)
{
    const QString f = filter.trimmed();
    // An empty filter falls back to the picture filter; one without '|' is taken as a Qt filter as
    // it stands.
    if (f.isEmpty())
        return QStringLiteral("图片 (*.jpg *.jpeg *.png *.gif *.bmp)");
    if (!f.contains(QLatin1Char('|')))
        return f;
    // "name|*.a;*.b|name2|*.c" (the form other desktops use)
    const QStringList parts = f.split(QLatin1Char('|'));
    QStringList out;
    // For example "Images|*.png;*.jpg|All|*.*" becomes "Images (*.png *.jpg);;All (*.*)"; a
    // trailing name without patterns is dropped.
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        QString patterns = parts.at(i + 1);
        patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
        out << parts.at(i).trimmed() + QStringLiteral(" (") + patterns.simplified() + QStringLiteral(")");
    }
    return out.join(QStringLiteral(";;"));
}

std::optional<QStringList> TBridge::DefaultFileChooser(QWidget *parent, const QString &filter, bool multiple)
{
    QFileDialog dialog(parent, QStringLiteral("打开"));
    // The non-native dialog has a layout that the preview label can be added to.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setOption(QFileDialog::ReadOnly, true);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(multiple ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    dialog.setNameFilter(DialogFilter(filter));
    // The picture preview beside the file list.
    auto *preview = new QLabel(&dialog);
    preview->setObjectName(QStringLiteral("lblPreview"));
    preview->setFixedSize(200, 200);
    preview->setAlignment(Qt::AlignCenter);
    if (auto *grid = qobject_cast<QGridLayout *>(dialog.layout()))
        grid->addWidget(preview, 1, grid->columnCount(), grid->rowCount() - 1, 1);
    QObject::connect(&dialog, &QFileDialog::currentChanged, preview, [preview](const QString &path) {
        QPixmap pixmap;
        // Files of 50 MiB or more, and files that do not load as pictures, clear the preview
        // instead of showing one.
        if (QFileInfo(path).isFile() && QFileInfo(path).size() < 50 * 1024 * 1024 && pixmap.load(path))
            preview->setPixmap(pixmap.scaled(preview->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
        else
            preview->clear();
    });
    // Cancel gives nullopt, which Upload tells apart from an empty selection.
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.selectedFiles();
}

void TBridge::Upload(const QVariantList &args)
{
    const QString url = ArgText(args, 0);
    bool sizeOk = false;
    // Argument 1 is the largest size in bytes, compared with QFileInfo::size; text that is not a
    // whole number becomes 0, so then every non-empty file is refused.
    qint64 maxSize = ArgText(args, 1).trimmed().toLongLong(&sizeOk);
    if (!sizeOk)
        maxSize = 0;
    const QString filter = ArgText(args, 2);
    const QString id = ArgText(args, 3);
    const bool multiple = ArgBool(args, 4);
    // A missing count reads as 0, and then the first file already reports error 3 and nothing
    // uploads.
    const int maxCount = ArgInt(args, 5);

    // FUploadTarget picks the browser; the guarded pointer lets later callbacks skip a browser
    // that has closed.
    QPointer<TChromium> target = FUploadTarget ? FUploadTarget() : nullptr;
    const QString idText = JsString(id);
    auto run = [this, target](const QString &script) {
        if (target)
            RunInPage(target, script);
    };

    const std::optional<QStringList> chosen = FChooser(target ? target->window() : nullptr, filter, multiple);
    // A cancelled dialog still tells the page that the upload with this id is complete.
    if (!chosen) {
        run(QStringLiteral("onUploadComplete(") + idText + QStringLiteral(")"));
        return;
    }
    QStringList accepted;
    for (int i = 0; i < chosen->size(); ++i) {
        // Past the count one error 3 is reported and the rest are dropped; files accepted before
        // that still upload.
        if (i >= maxCount) {
            run(QStringLiteral("onSelectError(") + idText + QStringLiteral(",3)"));
            break;
        }
        const QString &file = chosen->at(i);
        const QFileInfo info(file);
        QFile probe(file);
        // A file whose size cannot be learnt is passed over like an oversized one.
        if (!info.isFile() || !probe.open(QIODevice::ReadOnly) || info.size() > maxSize) {
            if (!info.isFile() || !probe.isOpen())
                WriteLog(QStringLiteral("bridge: upload: cannot read ") + file);
            run(QStringLiteral("onSelectError(") + idText + QStringLiteral(",2)"));
            continue;
        }
        accepted << file;
    }
    // With nothing accepted no worker starts, and the page gets no completion call.
    if (accepted.isEmpty())
        return;

    auto *worker = new TUploadThread;
    worker->SetFileList(accepted);
    worker->SetUrl(url);
    worker->SetID(id);
    worker->SetChrm(target.data());
    worker->SetOnWork([this, target](TUploadThread *, const QString &AID, int AProgress) {
        if (target)
            RunInPage(target, QStringLiteral("onProgress(") + JsString(AID) + QStringLiteral(",") +
                                  QString::number(AProgress) + QStringLiteral(")"));
    });
    worker->SetOnDone([this, target](TUploadThread *, const QString &AID, const TServiceResult &AResult) {
        if (!target)
            return;
        // The service answers a refused file with a message of its own, in a
        // successful answer: a message that reports a failure is one.
        const bool ok = AResult.ok && !AResult.message.contains(QStringLiteral("失败"));
        RunInPage(target, (ok ? QStringLiteral("onUploadSuccess(") : QStringLiteral("onUploadError(")) +
                              JsString(AID) + QStringLiteral(",") + JsString(AResult.message) + QStringLiteral(")"));
    });
    worker->SetOnAllDone([this, target](TUploadThread *Sender, const QString &AID) {
        FUploads.removeAll(QPointer<TUploadThread>(Sender));
        if (target)
            RunInPage(target, QStringLiteral("onUploadComplete(") + JsString(AID) + QStringLiteral(")"));
    });
    // Kept in FUploads as a guarded pointer so the destructor can detach it; the entry is removed
    // when all its files are done.
    FUploads.append(worker);
    worker->Resume();
}
