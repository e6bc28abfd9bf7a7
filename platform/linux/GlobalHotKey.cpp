// SPDX-License-Identifier: GPL-2.0-or-later
// Desktop-wide keys on X11: a passive grab of the key on the root window of the
// client's own display connection. The key press then reaches the client as an
// event of the root window, which Qt hands to the native event filters before
// it drops it. The grab is made for every state of the lock modifiers (Caps
// Lock, Num Lock, Scroll Lock), so that they do not hide the key.
// Without X11: the desktop portal's global shortcuts. A session is made
// (CreateSession), the key bound in it (BindShortcuts), and each use of the key
// comes as the portal's Activated signal for that session. Every portal call
// answers with a request whose Response signal carries the result; the signal
// is listened for before the call, on the path the portal will use.

#include "platform/GlobalHotKey.h"
#include "platform/Windowing.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QGuiApplication>
#include <QKeySequence>
#include <QUuid>
#include <QVariantMap>

#include <xcb/xcb.h>

#include <vector>

namespace {

// One shortcut as the portal passes it: (sa{sv}), its id and its properties.
struct PortalShortcut {
    QString id;
    QVariantMap properties;
};

// Written as a D-Bus structure in the order id, then properties; operator>> reads it back in the
// same order. Both are registered in the Portal constructor.
QDBusArgument &operator<<(QDBusArgument &arg, const PortalShortcut &s)
{
    arg.beginStructure();
    arg << s.id << s.properties;
    arg.endStructure();
    return arg;
}

const QDBusArgument &operator>>(const QDBusArgument &arg, PortalShortcut &s)
{
    arg.beginStructure();
    arg >> s.id >> s.properties;
    arg.endStructure();
    return arg;
}

} // namespace

// Lets a QVariant hold the struct, which qDBusRegisterMetaType and QVariant::fromValue(shortcuts)
// need.
Q_DECLARE_METATYPE(PortalShortcut)

namespace qor::platform {

namespace {

// The keysym of a Qt key for the keys a hot key may use: digits, letters and
// the function keys.
xcb_keysym_t KeySym(Qt::Key key)
{
    // X11 keysyms for digits and Latin letters equal their Latin-1 codes, and F1 through F35 are
    // consecutive from XK_F1. So Qt::Key_C gives 0x61 + 2 = 0x63, which is 'c'.
    if (key >= Qt::Key_0 && key <= Qt::Key_9)
        return 0x30 + (key - Qt::Key_0);
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        return 0x61 + (key - Qt::Key_A); // the lower-case letter is on the key
    if (key >= Qt::Key_F1 && key <= Qt::Key_F35)
        return 0xFFBE + (key - Qt::Key_F1);
    // 0 means no keysym; Grab then reports that the key has no key code.
    return 0;
}

uint16_t Modifiers(Qt::KeyboardModifiers mods)
{
    uint16_t m = 0;
    if (mods & Qt::ShiftModifier)
        m |= XCB_MOD_MASK_SHIFT;
    if (mods & Qt::ControlModifier)
        m |= XCB_MOD_MASK_CONTROL;
    // Alt is taken as Mod1 and Meta as Mod4; the same masks are compared again in
    // nativeEventFilter.
    if (mods & Qt::AltModifier)
        m |= XCB_MOD_MASK_1;
    if (mods & Qt::MetaModifier)
        m |= XCB_MOD_MASK_4;
    return m;
}

// Every key code that produces the keysym (without modifiers).
std::vector<xcb_keycode_t> KeyCodes(xcb_connection_t *c, xcb_keysym_t sym)
{
    std::vector<xcb_keycode_t> out;
    const xcb_setup_t *setup = xcb_get_setup(c);
    const int first = setup->min_keycode;
    // The number of key codes the server uses: min 8 and max 255 give 248.
    const int count = setup->max_keycode - setup->min_keycode + 1;
    xcb_get_keyboard_mapping_reply_t *reply = xcb_get_keyboard_mapping_reply(
        c, xcb_get_keyboard_mapping(c, setup->min_keycode, static_cast<uint8_t>(count)), nullptr);
    if (!reply)
        return out;
    const xcb_keysym_t *syms = xcb_get_keyboard_mapping_keysyms(reply);
    const int per = reply->keysyms_per_keycode;
    // Only the first two keysyms of each key code are compared. A match stops the inner loop, so
    // each key code is listed once.
    for (int i = 0; i < count; ++i)
        for (int j = 0; j < per && j < 2; ++j)
            if (syms[i * per + j] == sym) {
                out.push_back(static_cast<xcb_keycode_t>(first + i));
                break;
            }
    // The reply is allocated by xcb with malloc, so it is released with free.
    free(reply);
    return out;
}

// Lock modifiers that must not stop the key: Caps Lock, Num Lock (Mod2) and
// Scroll Lock (Mod5 on common layouts), in every combination.
std::vector<uint16_t> LockVariants()
{
    const uint16_t locks[] = {XCB_MOD_MASK_LOCK, XCB_MOD_MASK_2, XCB_MOD_MASK_5};
    std::vector<uint16_t> out;
    // Three lock bits give eight combinations, from none to all three. For example, bits = 5
    // (binary 101) gives Lock | Mod5.
    for (int bits = 0; bits < 8; ++bits) {
        uint16_t m = 0;
        for (int i = 0; i < 3; ++i)
            if (bits & (1 << i))
                m |= locks[i];
        out.push_back(m);
    }
    return out;
}

// Removed from an event's state before it is compared with FMods.
constexpr uint16_t kLockMask = XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2 | XCB_MOD_MASK_5;

} // namespace

class GlobalHotKey::Impl : public QAbstractNativeEventFilter {
public:
    explicit Impl(GlobalHotKey *owner) : FOwner(owner) {}
    ~Impl() override { Release(); }

    bool Grab(QKeyCombination key, QString *error)
    {
        auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
        // nativeInterface gives null when the application does not run on the xcb platform, as
        // under Wayland.
        auto *x11 = app ? app->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
        FConn = x11 ? x11->connection() : nullptr;
        if (!FConn) {
            *error = QStringLiteral("no X11 display connection");
            return false;
        }
        const xcb_keysym_t sym = KeySym(key.key());
        // There can be several key codes when more than one key carries the keysym; each one is
        // grabbed.
        FCodes = sym ? KeyCodes(FConn, sym) : std::vector<xcb_keycode_t>{};
        if (FCodes.empty()) {
            *error = QStringLiteral("the key has no key code on this keyboard");
            return false;
        }
        // The root window of the connection's first screen.
        FRoot = xcb_setup_roots_iterator(xcb_get_setup(FConn)).data->root;
        FMods = Modifiers(key.keyboardModifiers());
        // Checked requests return their errors through the cookie rather than as events. All grabs
        // are sent first and checked afterwards: one key code gives eight grabs and eight checks.
        std::vector<xcb_void_cookie_t> cookies;
        for (xcb_keycode_t code : FCodes)
            for (uint16_t lock : LockVariants())
                cookies.push_back(xcb_grab_key_checked(FConn, 1, FRoot, FMods | lock, code,
                                                       XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        bool ok = true;
        for (const xcb_void_cookie_t &cookie : cookies)
            if (xcb_generic_error_t *e = xcb_request_check(FConn, cookie)) {
                ok = false;
                free(e);
            }
        if (!ok) {
            // Another program holds the key (BadAccess): give back what we got.
            Ungrab();
            *error = QStringLiteral("the key is grabbed by another program");
            return false;
        }
        FGrabbed = true;
        // The filter is installed only after every grab succeeded; Release removes it.
        QCoreApplication::instance()->installNativeEventFilter(this);
        return true;
    }

    void Release()
    {
        if (!FGrabbed)
            return;
        // Cleared first, so the filter ignores any key press that arrives while the grabs are
        // being released.
        FGrabbed = false;
        if (QCoreApplication *app = QCoreApplication::instance())
            app->removeNativeEventFilter(this);
        Ungrab();
    }

    bool Grabbed() const { return FGrabbed; }

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) override
    {
        // Only events from the xcb platform carry an xcb_generic_event_t.
        if (!FGrabbed || eventType != "xcb_generic_event_t")
            return false;
        auto *ev = static_cast<xcb_generic_event_t *>(message);
        // The high bit marks events sent with SendEvent; masking it lets those count too.
        if ((ev->response_type & ~0x80) != XCB_KEY_PRESS)
            return false;
        auto *key = reinterpret_cast<xcb_key_press_event_t *>(ev);
        // The low 8 bits of state are the modifier masks. Lock bits are removed, and the rest must
        // equal FMods exactly: Ctrl with Num Lock on gives 0x14, which becomes 0x04 and matches
        // Control alone, while Ctrl+Shift would not match.
        if (key->event != FRoot || (key->state & ~kLockMask & 0xFF) != FMods)
            return false;
        for (xcb_keycode_t code : FCodes)
            if (key->detail == code) {
                // Queued, so the owner's slots run after the native event has been handled.
                // Returning true keeps the event from going further.
                QMetaObject::invokeMethod(FOwner, &GlobalHotKey::Activated, Qt::QueuedConnection);
                return true;
            }
        return false;
    }

private:
    void Ungrab()
    {
        // Uses the connection, codes, root and mask set by Grab. Ungrab is only called after Grab
        // has set them, because Release returns early when nothing is grabbed.
        for (xcb_keycode_t code : FCodes)
            for (uint16_t lock : LockVariants())
                xcb_ungrab_key(FConn, code, FRoot, FMods | lock);
        xcb_flush(FConn);
    }

    GlobalHotKey *FOwner;
    xcb_connection_t *FConn = nullptr;
    xcb_window_t FRoot = 0;
    uint16_t FMods = 0;
    // The same codes serve the grabs, the event filter and the ungrabs.
    std::vector<xcb_keycode_t> FCodes;
    bool FGrabbed = false;
};

// ---- the desktop portal's global shortcuts ------------------------------------------------

namespace {
const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kShortcutsInterface = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");
const QString kRequestInterface = QStringLiteral("org.freedesktop.portal.Request");
} // namespace

class GlobalHotKey::Portal : public QObject {
    Q_OBJECT
public:
    Portal(GlobalHotKey *owner, QString id, QString trigger)
        : QObject(owner), FOwner(owner), FId(std::move(id)), FTrigger(std::move(trigger))
    {
        // Both the struct and its list are registered, as BindShortcuts sends a list and its
        // result returns one.
        qDBusRegisterMetaType<PortalShortcut>();
        qDBusRegisterMetaType<QList<PortalShortcut>>();
    }
    ~Portal() override
    {
        // The destructor stops listening for responses first, so a late Response cannot call a
        // step on an object being destroyed.
        StopListening();
        QDBusConnection bus = QDBusConnection::sessionBus();
        // FSession is set only once CreateSession has succeeded, so a Close is sent only for a
        // session that exists. The message is sent without waiting for an answer.
        if (!FSession.isEmpty() && bus.isConnected()) {
            bus.disconnect(kPortalService, kPortalPath, kShortcutsInterface, QStringLiteral("Activated"), this,
                           SLOT(OnActivated(QDBusObjectPath, QString, qulonglong, QVariantMap)));
            // The session ends, and with it the binding.
            bus.send(QDBusMessage::createMethodCall(kPortalService, FSession,
                                                    QStringLiteral("org.freedesktop.portal.Session"),
                                                    QStringLiteral("Close")));
        }
    }

    void Start()
    {
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected()) {
            Finish(false, QStringLiteral("no session bus"));
            return;
        }
        // Listen runs before the call is made, so even a fast Response is heard. A second, fresh
        // token names the session the portal will create.
        QVariantMap options{{QStringLiteral("handle_token"), Listen(&Portal::OnCreated)},
                            {QStringLiteral("session_handle_token"), Token()}};
        QDBusMessage m = QDBusMessage::createMethodCall(kPortalService, kPortalPath, kShortcutsInterface,
                                                        QStringLiteral("CreateSession"));
        m << options;
        Call(m);
    }

private slots:
    void OnResponse(uint response, const QVariantMap &results)
    {
        // Copied before the step runs, because the step may call Listen and replace FStep.
        const auto step = FStep;
        StopListening();
        // In a portal Response, 0 means success and 1 means the user cancelled; any other value
        // means the request ended some other way.
        if (response != 0) {
            Finish(false, response == 1 ? QStringLiteral("the user declined the desktop portal's request")
                                        : QStringLiteral("the desktop portal ended its request (%1)").arg(response));
            return;
        }
        (this->*step)(results);
    }

    void OnActivated(const QDBusObjectPath &session, const QString &id, qulonglong, const QVariantMap &)
    {
        // Activated arrives for every session on the portal's path. Only a use of this object's id
        // in its own session, after binding has succeeded, counts.
        if (FBound && session.path() == FSession && id == FId)
            emit FOwner->Activated();
    }

private:
    using Step = void (Portal::*)(const QVariantMap &);

    // "qor" followed by 32 hex digits, with no braces or dashes, which is valid as an element of
    // an object path.
    static QString Token() { return QStringLiteral("qor") + QUuid::createUuid().toString(QUuid::Id128); }

    // Listens for the Response of the request the next call makes, and gives the
    // token that names it.
    QString Listen(Step step)
    {
        StopListening();
        const QString token = Token();
        // The unique bus name loses its leading ':' and has its dots replaced: ":1.42" becomes
        // "1_42". That gives /org/freedesktop/portal/desktop/request/1_42/qor<hex>.
        QString sender = QDBusConnection::sessionBus().baseService();
        sender.remove(0, 1).replace(QLatin1Char('.'), QLatin1Char('_'));
        FRequest = QStringLiteral("/org/freedesktop/portal/desktop/request/") + sender + QLatin1Char('/') + token;
        FStep = step;
        QDBusConnection::sessionBus().connect(kPortalService, FRequest, kRequestInterface, QStringLiteral("Response"),
                                              this, SLOT(OnResponse(uint, QVariantMap)));
        return token;
    }

    void StopListening()
    {
        if (FRequest.isEmpty())
            return;
        QDBusConnection::sessionBus().disconnect(kPortalService, FRequest, kRequestInterface,
                                                 QStringLiteral("Response"), this,
                                                 SLOT(OnResponse(uint, QVariantMap)));
        FRequest.clear();
    }

    void Call(const QDBusMessage &m)
    {
        // The watcher is a child of this object and deletes itself once it finishes. The call's
        // reply is the path of the portal's request object.
        auto *watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(m), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *w) {
            w->deleteLater();
            const QDBusPendingReply<QDBusObjectPath> reply = *w;
            // The call itself failed, so no Response will come: the listener is dropped and
            // failure reported.
            if (reply.isError()) {
                StopListening();
                Finish(false, QStringLiteral("no global shortcuts from the desktop portal (")
                                  + reply.error().message() + QLatin1Char(')'));
                return;
            }
            // An older portal names the request otherwise: listen there instead.
            const QString path = reply.value().path();
            // Only while still listening: the listener moves to the path the portal named, keeping
            // the same step.
            if (!FRequest.isEmpty() && path != FRequest) {
                const Step step = FStep;
                StopListening();
                FRequest = path;
                FStep = step;
                QDBusConnection::sessionBus().connect(kPortalService, FRequest, kRequestInterface,
                                                      QStringLiteral("Response"), this,
                                                      SLOT(OnResponse(uint, QVariantMap)));
            }
        });
    }

    void OnCreated(const QVariantMap &results)
    {
        const QVariant handle = results.value(QStringLiteral("session_handle"));
        // The handle may arrive either as an object path or as a plain string.
        FSession = handle.canConvert<QDBusObjectPath>() ? handle.value<QDBusObjectPath>().path() : handle.toString();
        if (FSession.isEmpty()) {
            Finish(false, QStringLiteral("the desktop portal made no session"));
            return;
        }
        // Connected as soon as the session exists. OnActivated still ignores every use until
        // OnBound sets FBound.
        QDBusConnection::sessionBus().connect(kPortalService, kPortalPath, kShortcutsInterface,
                                              QStringLiteral("Activated"), this,
                                              SLOT(OnActivated(QDBusObjectPath, QString, qulonglong, QVariantMap)));
        // A single shortcut whose id is also its description. The preferred trigger is only a
        // suggestion the portal may replace.
        const QList<PortalShortcut> shortcuts{
            {FId, {{QStringLiteral("description"), FId}, {QStringLiteral("preferred_trigger"), FTrigger}}}};
        QDBusMessage m = QDBusMessage::createMethodCall(kPortalService, kPortalPath, kShortcutsInterface,
                                                        QStringLiteral("BindShortcuts"));
        // The arguments are the session handle, the shortcuts, an empty parent window and the
        // options holding the next request token.
        m.setArguments({QVariant::fromValue(QDBusObjectPath(FSession)), QVariant::fromValue(shortcuts), QString(),
                        QVariantMap{{QStringLiteral("handle_token"), Listen(&Portal::OnBound)}}});
        Call(m);
    }

    void OnBound(const QVariantMap &results)
    {
        QList<PortalShortcut> bound;
        const QVariant value = results.value(QStringLiteral("shortcuts"));
        // The list arrives wrapped in a QDBusArgument and is read through operator>>.
        if (value.canConvert<QDBusArgument>())
            value.value<QDBusArgument>() >> bound;
        // Binding counts as done only if the portal lists this object's id among the bound
        // shortcuts.
        for (const PortalShortcut &s : std::as_const(bound))
            if (s.id == FId) {
                FBound = true;
                Finish(true, QString());
                return;
            }
        Finish(false, QStringLiteral("the desktop portal bound no key"));
    }

    void Finish(bool bound, const QString &why)
    {
        // Queued: the owner may end this object when it hears the outcome.
        QMetaObject::invokeMethod(
            FOwner, [owner = FOwner, bound, why] { owner->PortalDone(bound, why); }, Qt::QueuedConnection);
    }

    GlobalHotKey *FOwner;
    QString FId;
    QString FTrigger;
    QString FRequest;
    QString FSession;
    Step FStep = nullptr;
    bool FBound = false;
};

QString GlobalHotKey::PortalTrigger(QKeyCombination key)
{
    // Builds the portal's trigger text: Ctrl+Shift+F5 gives "CTRL+SHIFT+F5" and Meta+A gives
    // "LOGO+a". Modifiers always come in the order CTRL, ALT, SHIFT, LOGO. Any other key gives an
    // empty string, and then no portal is tried.
    QString name;
    const Qt::Key k = key.key();
    if (k >= Qt::Key_0 && k <= Qt::Key_9)
        name = QString(QChar(u'0' + (k - Qt::Key_0)));
    else if (k >= Qt::Key_A && k <= Qt::Key_Z)
        name = QString(QChar(u'a' + (k - Qt::Key_A)));
    else if (k >= Qt::Key_F1 && k <= Qt::Key_F35)
        name = QStringLiteral("F%1").arg(k - Qt::Key_F1 + 1);
    else
        return {};
    const Qt::KeyboardModifiers mods = key.keyboardModifiers();
    QString out;
    if (mods & Qt::ControlModifier)
        out += QStringLiteral("CTRL+");
    if (mods & Qt::AltModifier)
        out += QStringLiteral("ALT+");
    if (mods & Qt::ShiftModifier)
        out += QStringLiteral("SHIFT+");
    if (mods & Qt::MetaModifier)
        out += QStringLiteral("LOGO+");
    return out + name;
}

GlobalHotKey::GlobalHotKey(QKeyCombination key, QObject *parent, const QString &name)
    : QObject(parent), FKey(key), FImpl(std::make_unique<Impl>(this))
{
    auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
    // Checked here because a failed Grab leaves nothing in FImpl that says whether X11 was
    // present.
    const bool x11 = app && app->nativeInterface<QNativeInterface::QX11Application>();
    // On failure, FError holds the reason and the X11 part is dropped.
    if (!FImpl->Grab(key, &FError))
        FImpl.reset();
    // The portal is tried only when there is no X11 connection, no grab and a Wayland session.
    // When an X11 grab fails, its error stands.
    if (x11 || FImpl || !IsWaylandSession())
        return;
    // A Wayland session: the desktop portal, where the session offers its
    // global shortcuts.
    const QString trigger = PortalTrigger(key);
    if (trigger.isEmpty())
        return;
    FError = QStringLiteral("no X11 display connection; waiting for the desktop portal's global shortcuts");
    // The id is the given name, or else the key's text, such as "Ctrl+Shift+F5".
    FPortal = new Portal(this, name.isEmpty() ? QKeySequence(key).toString() : name, trigger);
    FPortal->Start();
}

GlobalHotKey::~GlobalHotKey()
{
    // FPortal is null when no portal was started or after it failed; deleting it ends its portal
    // session.
    delete FPortal;
}

void GlobalHotKey::PortalDone(bool bound, const QString &why)
{
    // An outcome that arrives after the portal was dropped is ignored.
    if (!FPortal)
        return;
    FPortalBound = bound;
    if (bound) {
        FError.clear();
    } else {
        FError = QStringLiteral("no X11 display connection, and ") + why;
        // Later, not at once, since the Portal object may still have queued work of its own.
        FPortal->deleteLater();
        FPortal = nullptr;
    }
    emit Ready(bound);
}

bool GlobalHotKey::IsGrabbed() const
{
    // True when the key is held by either route: an X11 grab or a portal binding.
    return (FImpl && FImpl->Grabbed()) || FPortalBound;
}

bool GlobalHotKey::IsPending() const
{
    // Pending while a portal exists but has not yet bound the key.
    return FPortal && !FPortalBound;
}

} // namespace qor::platform

#include "GlobalHotKey.moc"
