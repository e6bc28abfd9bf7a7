// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The browser engine on Qt WebEngine, the module "QorBrowser.so": its entry.

#include "client/browser/BrowserEngine.h"

extern "C" BrowserEngine::TEngine *qor_browser_engine(int interfaceVersion, const BrowserEngine::THost *host);
