// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Mesa's GL driver (".../dri/*_dri.so"), loaded on the X11 display when a browser
// view is shown, keeps strdup()ed strings of its configuration in its globals and
// is unloaded at exit without freeing them: LeakSanitizer then reports them with a
// frame in no module, which no suppression can name. A test that shows browser
// views on X11 calls KeepGlDriversLoaded() after they were shown: kept loaded,
// those strings stay reachable, and leak checking stays on for everything else.

#include <QByteArray>

#include <dlfcn.h>
#include <link.h>

namespace qortest {

inline void KeepGlDriversLoaded()
{
    dl_iterate_phdr(
        [](dl_phdr_info *info, size_t, void *) {
            const QByteArray name(info->dlpi_name);
            if (name.contains("/dri/") && name.endsWith("_dri.so"))
                ::dlopen(name.constData(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
            return 0;
        },
        nullptr);
}

} // namespace qortest
