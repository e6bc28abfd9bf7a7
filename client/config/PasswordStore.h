// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Blocking access to the desktop's secret store (Secret Service) through
// QtKeychain. Every call may be made from any thread: the store's jobs run on
// one thread of their own with its own event loop, and the caller waits for
// the answer. Needs a QCoreApplication.

#include <QString>

namespace PasswordStore {

struct Result {
    bool ok = false;     // the store answered (a missing entry on reading is ok, found false)
    bool found = false;  // reading: an entry exists
    QString text;        // reading: the stored text
    QString error;       // when !ok: what went wrong
};

Result Read(const QString &service, const QString &key);
Result Write(const QString &service, const QString &key, const QString &text);
// Removing an entry that does not exist is ok.
Result Remove(const QString &service, const QString &key);

} // namespace PasswordStore
