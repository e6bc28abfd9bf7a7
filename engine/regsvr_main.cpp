// SPDX-License-Identifier: GPL-2.0-or-later
// Registers or unregisters the classes of a component library:
//   regsvr LIB [/s]      register
//   regsvr LIB /u [/s]   unregister
#include <QCoreApplication>
#include <QStringList>

#include <dlfcn.h>
#include <cstdio>

// Loads the library named on the command line and calls its parameterless entry point:
// DllRegisterServer, or DllUnregisterServer when /u is given. The flags match without regard to
// case, and /s is accepted but changes nothing. The last argument that is not a flag names the
// library. The program exits with 2 when no library is named, and with 1 when the library or its
// entry cannot be found or the entry returns non-zero; otherwise it exits with 0.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QString lib;
    bool unregister = false;
    for (const QString &a : app.arguments().mid(1)) {
        if (a.compare(QStringLiteral("/u"), Qt::CaseInsensitive) == 0)
            unregister = true;
        else if (a.compare(QStringLiteral("/s"), Qt::CaseInsensitive) == 0)
            continue;
        else
            lib = a;
    }
    if (lib.isEmpty()) {
        std::fprintf(stderr, "usage: regsvr LIB [/u] [/s]\n");
        return 2;
    }
    void *handle = dlopen(lib.toLocal8Bit().constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        std::fprintf(stderr, "regsvr: %s\n", dlerror());
        return 1;
    }
    using Entry = int (*)();
    auto entry = reinterpret_cast<Entry>(dlsym(handle, unregister ? "DllUnregisterServer" : "DllRegisterServer"));
    if (!entry) {
        std::fprintf(stderr, "regsvr: entry point missing in %s\n", qPrintable(lib));
        dlclose(handle);
        return 1;
    }
    const int hr = entry();
    dlclose(handle);
    return hr == 0 ? 0 : 1;
}
