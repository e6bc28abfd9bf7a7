// SPDX-License-Identifier: GPL-2.0-or-later
// Desktop integration after the freedesktop.org standards: Desktop Entry files, the
// applications menu (merged menu files) and mimeapps.list.

#include "platform/Desktop.h"
#include "platform/FileSystem.h"
#include "platform/Platform.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QXmlStreamWriter>

namespace qor::platform {

namespace {

// A value of type string/localestring: backslash and control characters escaped.
QString EscapeValue(const QString &value)
{
    QString out;
    out.reserve(value.size());
    for (int i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        switch (c.unicode()) {
        case '\\': out += QLatin1String("\\\\"); break;
        case '\n': out += QLatin1String("\\n"); break;
        case '\t': out += QLatin1String("\\t"); break;
        case '\r': out += QLatin1String("\\r"); break;
        // Leading whitespace of a Desktop Entry value is ignored when it is read, so only a space
        // in the first position becomes \s; later spaces stay literal. Example: " a\b" becomes
        // "\sa\\b".
        case ' ':
            out += i == 0 ? QStringLiteral("\\s") : QStringLiteral(" ");
            break;
        default: out += c;
        }
    }
    return out;
}

// One word of an Exec key, before the string escaping above.
QString QuoteExecWord(const QString &word, bool always)
{
    // The characters that force a word of an Exec key into double quotes, following the Desktop
    // Entry rules for Exec arguments.
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    bool needs = always || word.isEmpty();
    for (QChar c : word)
        if (reserved.contains(c))
            needs = true;
    QString body;
    for (QChar c : word) {
        if (c == QLatin1Char('%')) {
            body += QLatin1String("%%");
        } else if (needs && (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$')
                             || c == QLatin1Char('\\'))) {
            body += QLatin1Char('\\');
            body += c;
        } else {
            body += c;
        }
    }
    return needs ? QLatin1Char('"') + body + QLatin1Char('"') : body;
}

bool WriteTextFile(const QString &file, const QString &text)
{
    // QSaveFile writes to a temporary file and puts it in place only on commit(). After a short
    // write the function returns without committing, and the file already on disk stays as it was.
    QSaveFile f(file);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    const QByteArray bytes = text.toUtf8();
    if (f.write(bytes) != bytes.size())
        return false;
    return f.commit();
}

bool RemoveIfPresent(const QString &file)
{
    const QFileInfo fi(file);
    // For a dangling link, exists() follows the link and reports false while isSymLink() is true.
    // Such a link is still removed, and an absent path counts as success.
    if (!fi.exists() && !fi.isSymLink())
        return true;
    return QFile::remove(file);
}

bool IsPlainName(const QString &name)
{
    // Rejects empty names, "." and "..", and any slash or control character. A name that passes
    // can be joined to a folder without reaching outside it.
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    for (QChar c : name)
        if (c == QLatin1Char('/') || c.unicode() < 0x20 || c.unicode() == 0x7f)
            return false;
    return true;
}

QString MimeAppsFile() { return ConfigHome() + QStringLiteral("/mimeapps.list"); }

QString SchemeKey(const QString &scheme)
{
    // Schemes are compared in lower case, so "QOR" and "qor" share one key:
    // "x-scheme-handler/qor".
    return QStringLiteral("x-scheme-handler/") + scheme.toLower();
}

QString MenusMergedFolder() { return ConfigHome() + QStringLiteral("/menus/applications-merged"); }
QString DesktopDirectoriesFolder() { return DataHome() + QStringLiteral("/desktop-directories"); }

// Sets (value non-empty) or removes (value empty) key in the [Default Applications]
// group of mimeapps.list, keeping every other line. onlyIfValue: remove only when the
// present value names that file.
bool EditDefaultApplication(const QString &key, const QString &value, const QString &onlyIfValue = {})
{
    static const QString group = QStringLiteral("[Default Applications]");
    QStringList lines;
    {
        QFile f(MimeAppsFile());
        if (f.exists()) {
            if (!f.open(QIODevice::ReadOnly))
                return false;
            // A file that ends with a newline splits into a trailing empty element. Dropping it
            // lets the final join plus '\n' reproduce the file without an extra blank line.
            lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
            if (!lines.isEmpty() && lines.last().isEmpty())
                lines.removeLast();
        }
    }
    int groupStart = -1;
    int groupEnd = lines.size();   // one past the group's last line
    // groupStart becomes the first header equal to the group, and groupEnd the next header after
    // it. Only that first occurrence of the group is searched and edited.
    for (int i = 0; i < lines.size(); ++i) {
        const QString t = lines.at(i).trimmed();
        if (t.startsWith(QLatin1Char('['))) {
            if (groupStart >= 0) {
                groupEnd = i;
                break;
            }
            if (t == group)
                groupStart = i;
        }
    }
    int keyLine = -1;
    if (groupStart >= 0) {
        for (int i = groupStart + 1; i < groupEnd; ++i) {
            const QString &l = lines.at(i);
            const int eq = l.indexOf(QLatin1Char('='));
            // eq > 0 skips lines that start with '='. The key is compared after trimming, so "key
            // = value" also matches.
            if (eq > 0 && l.left(eq).trimmed() == key) {
                keyLine = i;
                break;
            }
        }
    }
    if (value.isEmpty()) {
        if (keyLine < 0)
            return true;
        if (!onlyIfValue.isEmpty()) {
            const QString present = lines.at(keyLine).mid(lines.at(keyLine).indexOf(QLatin1Char('=')) + 1);
            // Only the first entry of the semicolon list is compared. For
            // "x-scheme-handler/qor=qor-qor-handler.desktop;other.desktop;" that is
            // "qor-qor-handler.desktop". Any other value leaves the line alone.
            if (present.split(QLatin1Char(';'), Qt::SkipEmptyParts).value(0).trimmed() != onlyIfValue)
                return true;
        }
        lines.removeAt(keyLine);
    } else {
        // Values in mimeapps.list are semicolon-terminated lists, hence the trailing ';'.
        const QString line = key + QLatin1Char('=') + value + QLatin1Char(';');
        if (keyLine >= 0) {
            lines[keyLine] = line;
        } else if (groupStart >= 0) {
            int at = groupEnd;
            // The new line goes before the group's trailing blank lines, so the blank line that
            // separates it from the next group stays where it was.
            while (at > groupStart + 1 && lines.at(at - 1).trimmed().isEmpty())
                --at;
            lines.insert(at, line);
        } else {
            // A blank line is added before a new group only when the file does not already end
            // with one.
            if (!lines.isEmpty() && !lines.last().trimmed().isEmpty())
                lines.append(QString());
            lines.append(group);
            lines.append(line);
        }
    }
    // QSaveFile does not create folders, so the configuration folder must exist before the write.
    if (!QDir().mkpath(ConfigHome()))
        return false;
    return WriteTextFile(MimeAppsFile(), lines.join(QLatin1Char('\n')) + QLatin1Char('\n'));
}

} // namespace

QString LauncherExec(const QString &program, const QStringList &args, bool urlArgument)
{
    QStringList words;
    // The program is always quoted and each argument only when needed. %u is added after quoting
    // so it is not doubled to %%. Example: "/opt/My App/run", {"--x"}, urlArgument gives "/opt/My
    // App/run" --x %u.
    words << QuoteExecWord(program, true);
    for (const QString &a : args)
        words << QuoteExecWord(a, false);
    if (urlArgument)
        words << QStringLiteral("%u");
    return EscapeValue(words.join(QLatin1Char(' ')));
}

QString LauncherText(const Launcher &l)
{
    QString t = QStringLiteral("[Desktop Entry]\nType=Application\nVersion=1.0\n");
    t += QStringLiteral("Name=") + EscapeValue(l.name) + QLatin1Char('\n');
    t += QStringLiteral("Exec=") + LauncherExec(l.program, l.args, l.urlArgument) + QLatin1Char('\n');
    if (!l.workingFolder.isEmpty())
        t += QStringLiteral("Path=") + EscapeValue(l.workingFolder) + QLatin1Char('\n');
    if (!l.icon.isEmpty())
        t += QStringLiteral("Icon=") + EscapeValue(l.icon) + QLatin1Char('\n');
    if (!l.mimeTypes.isEmpty())
        t += QStringLiteral("MimeType=") + l.mimeTypes.join(QLatin1Char(';')) + QStringLiteral(";\n");
    if (l.noDisplay)
        t += QStringLiteral("NoDisplay=true\n");
    t += QStringLiteral("Terminal=false\n");
    return t;
}

bool WriteLauncher(const QString &file, const Launcher &launcher, bool executable)
{
    // A launcher without a program is refused before anything is written.
    if (launcher.program.isEmpty())
        return false;
    if (!WriteTextFile(file, LauncherText(launcher)))
        return false;
    if (executable) {
        QFile f(file);
        // When executable is set, execute permission is added for every class of user on top of
        // the present permissions.
        return f.setPermissions(f.permissions() | QFile::ExeOwner | QFile::ExeUser | QFile::ExeGroup
                                | QFile::ExeOther);
    }
    return true;
}

QString ProgramIcon(const QString &program, int index)
{
    if (program.isEmpty())
        return {};
    QStringList candidates;
    // Numbered candidates come first, and only for index > 0. For program /opt/x/app and index 2
    // the order is app-2.png, app-2.svg, app.png, app.svg. The first regular file found wins,
    // otherwise the result is empty.
    for (const char *ext : {".png", ".svg"}) {
        if (index > 0)
            candidates << program + QLatin1Char('-') + QString::number(index) + QLatin1String(ext);
    }
    for (const char *ext : {".png", ".svg"})
        candidates << program + QLatin1String(ext);
    for (const QString &c : candidates)
        if (QFileInfo(c).isFile())
            return c;
    return {};
}

// ---- Program groups ----------------------------------------------------------------------

bool IsValidGroupName(const QString &group) { return IsPlainName(group); }

QString ProgramGroupFolder(const QString &group)
{
    // Each of the three path builders returns an empty string for an invalid name, so callers
    // never get a path outside their folder.
    if (!IsValidGroupName(group))
        return {};
    return ApplicationsFolder() + QLatin1Char('/') + group;
}

QString ProgramGroupDirectoryFile(const QString &group)
{
    if (!IsValidGroupName(group))
        return {};
    return DesktopDirectoriesFolder() + QLatin1Char('/') + group + QStringLiteral(".directory");
}

QString ProgramGroupMenuFile(const QString &group)
{
    if (!IsValidGroupName(group))
        return {};
    return MenusMergedFolder() + QLatin1Char('/') + group + QStringLiteral(".menu");
}

bool UpdateProgramGroupMenu(const QString &group)
{
    if (!IsValidGroupName(group))
        return false;
    const QString folder = ProgramGroupFolder(group);
    if (!QDir().mkpath(DesktopDirectoriesFolder()) || !QDir().mkpath(MenusMergedFolder()))
        return false;

    const QString directoryText = QStringLiteral("[Desktop Entry]\nType=Directory\nVersion=1.0\nName=")
        + EscapeValue(group) + QLatin1Char('\n');
    // The .directory file is written before the menu file, and a failure stops before the menu is
    // touched.
    if (!WriteTextFile(ProgramGroupDirectoryFile(group), directoryText))
        return false;

    // Launchers in a sub-folder of the applications folder are known to the menu by their
    // desktop-file id "<folder>-<file>".
    const QStringList launchers =
        QDir(folder).entryList({QStringLiteral("*.desktop")}, QDir::Files | QDir::Hidden, QDir::Name);
    QString xml;
    QXmlStreamWriter w(&xml);
    w.setAutoFormatting(true);
    w.writeDTD(QStringLiteral("<!DOCTYPE Menu PUBLIC \"-//freedesktop//DTD Menu 1.0//EN\"\n"
                              " \"http://www.freedesktop.org/standards/menu-spec/menu-1.0.dtd\">"));
    w.writeStartElement(QStringLiteral("Menu"));
    w.writeTextElement(QStringLiteral("Name"), QStringLiteral("Applications"));
    // The group's menu is nested inside "Applications", so the merged file adds a submenu to the
    // main applications menu.
    w.writeStartElement(QStringLiteral("Menu"));
    w.writeTextElement(QStringLiteral("Name"), group);
    w.writeTextElement(QStringLiteral("Directory"), group + QStringLiteral(".directory"));
    w.writeStartElement(QStringLiteral("Include"));
    for (const QString &l : launchers)
        w.writeTextElement(QStringLiteral("Filename"), group + QLatin1Char('-') + l);
    w.writeEndElement();
    w.writeEndElement();
    w.writeEndElement();
    w.writeEndDocument();
    return WriteTextFile(ProgramGroupMenuFile(group), xml);
}

bool RemoveProgramGroup(const QString &group)
{
    if (!IsValidGroupName(group))
        return false;
    bool ok = RemoveIfPresent(ProgramGroupMenuFile(group));
    // The removal comes before "&& ok", so every step is tried even after an earlier one failed.
    // The result is true only if all of them succeed.
    ok = RemoveIfPresent(ProgramGroupDirectoryFile(group)) && ok;
    const QString folder = ProgramGroupFolder(group);
    const QFileInfo fi(folder);
    if (fi.exists() || fi.isSymLink())
        ok = RemoveTree(folder, true) && ok;
    return ok;
}

// ---- Autostart -------------------------------------------------------------------------

QString AutostartFile(const QString &name)
{
    if (!IsPlainName(name))
        return {};
    return AutostartFolder() + QLatin1Char('/') + name + QStringLiteral(".desktop");
}

bool AutostartExists(const QString &name)
{
    const QString file = AutostartFile(name);
    return !file.isEmpty() && QFileInfo(file).isFile();
}

bool CreateAutostart(const QString &name, const QString &program)
{
    const QString file = AutostartFile(name);
    // The autostart folder is created if needed before the launcher is written.
    if (file.isEmpty() || program.isEmpty() || !QDir().mkpath(AutostartFolder()))
        return false;
    Launcher l;
    l.name = name;
    l.program = program;
    return WriteLauncher(file, l);
}

bool RemoveAutostart(const QString &name)
{
    const QString file = AutostartFile(name);
    return !file.isEmpty() && RemoveIfPresent(file);
}

// ---- URL schemes -------------------------------------------------------------------------

bool IsValidUrlScheme(const QString &scheme)
{
    // A scheme must be 1 to 64 characters long and start with a letter. Later characters may also
    // be digits, '+', '-' or '.'. Example: "a+b" is valid, while "1a" and "+" are not.
    if (scheme.isEmpty() || scheme.size() > 64)
        return false;
    for (int i = 0; i < scheme.size(); ++i) {
        const char16_t c = scheme.at(i).unicode();
        const bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        const bool other = (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
        if (!(alpha || (i > 0 && other)))
            return false;
    }
    return true;
}

QString UrlSchemeLauncherFile(const QString &scheme)
{
    if (!IsValidUrlScheme(scheme))
        return {};
    // The file name uses the lower-case scheme, matching SchemeKey, so one file serves every
    // spelling of the same scheme.
    return ApplicationsFolder() + QStringLiteral("/qor-") + scheme.toLower()
        + QStringLiteral("-handler.desktop");
}

bool RegisterUrlScheme(const QString &scheme, const QString &program, const QString &icon)
{
    const QString file = UrlSchemeLauncherFile(scheme);
    if (file.isEmpty() || program.isEmpty() || !QDir().mkpath(ApplicationsFolder()))
        return false;
    Launcher l;
    l.name = scheme;
    l.program = program;
    l.icon = icon;
    l.mimeTypes = {SchemeKey(scheme)};
    l.urlArgument = true;
    // The handler launcher stays out of menus (NoDisplay) and receives the address through %u.
    l.noDisplay = true;
    if (!WriteLauncher(file, l))
        return false;
    // mimeapps.list is changed only after the launcher file was written. The default is recorded
    // by file name, which is the launcher's desktop-file id.
    return EditDefaultApplication(SchemeKey(scheme), QFileInfo(file).fileName());
}

bool UnregisterUrlScheme(const QString &scheme)
{
    const QString file = UrlSchemeLauncherFile(scheme);
    if (file.isEmpty())
        return false;
    // The default entry is removed only when it names this launcher, so a handler set by another
    // program stays. The entry is edited before the file is removed, and both steps are always
    // tried.
    const bool edited = EditDefaultApplication(SchemeKey(scheme), {}, QFileInfo(file).fileName());
    return RemoveIfPresent(file) && edited;
}

QString DefaultUrlSchemeHandler(const QString &scheme)
{
    if (!IsValidUrlScheme(scheme))
        return {};
    // Only the user's own mimeapps.list is read. A missing or unreadable file gives an empty
    // result.
    QFile f(MimeAppsFile());
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QString key = SchemeKey(scheme);
    bool inGroup = false;
    for (const QString &raw : QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            // Every group named [Default Applications] is searched, and the first matching line
            // wins. Its first list entry is returned.
            inGroup = line == QLatin1String("[Default Applications]");
            continue;
        }
        const int eq = line.indexOf(QLatin1Char('='));
        if (inGroup && eq > 0 && line.left(eq).trimmed() == key)
            return line.mid(eq + 1).split(QLatin1Char(';'), Qt::SkipEmptyParts).value(0).trimmed();
    }
    return {};
}

} // namespace qor::platform
