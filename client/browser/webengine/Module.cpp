// SPDX-License-Identifier: GPL-2.0-or-later
// The module's entry, qor_browser_engine, is the engine library's own; this file
// makes sure the module carries it.
#include "WebEngineBrowser.h"

extern "C" __attribute__((visibility("default"))) void *qor_browser_module_entry()
{
    return reinterpret_cast<void *>(&qor_browser_engine);
}
