// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The argument of a web link of the client's scheme ("kavo:" and the Base64 form
// of an account name and a password text joined by "#"), as a second start or the
// command line hands it to the account panel.

#include <QChar>
#include <QString>
#include <QStringList>

namespace LinkArgument {

// The items of a web-link argument: Base64 after the first ":", split at "#" by
// the delimited-list rules (blanks and control characters outside double quotes
// also separate items; double quotes group).
QStringList Decode(const QString &argument);
// A text split at delimiter by the delimited-list rules.
QStringList SplitDelimited(const QString &text, QChar delimiter);
// The list as the event log shows it: joined by "#", the password item masked.
QString MaskedText(const QStringList &items);

} // namespace LinkArgument
