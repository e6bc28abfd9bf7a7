// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Labels that act as links (a mouse click on the text runs something). Marked
// with Mark, such a label is also reached with Tab, run with Enter or Space,
// shows while it has the focus, and screen readers see it as a link named by
// its text that they can press.

#include <functional>

class QLabel;

namespace LinkRole {

// activate runs what the label's click runs.
void Mark(QLabel *label, std::function<void()> activate);

// Runs a marked label's action; false when the label is not marked.
bool Activate(QLabel *label);

} // namespace LinkRole
