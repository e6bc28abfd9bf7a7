// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// What a service operation (or an upload) ends with: the client's own result
// texts, and the outcome as a value.

#include <QString>

namespace KXResult {
inline const QString Success = QStringLiteral("成功");
inline const QString OtherError = QStringLiteral("其他错误");
inline const QString ServerError = QStringLiteral("服务器返回错误");
inline const QString Failed = QStringLiteral("失败");
} // namespace KXResult

// The outcome of a service operation: whether it succeeded, and the text the
// user is shown (KXResult::Success on success, an upload's answer, else the
// service's or the client's reason). Success is the flag, never the text: a reason the service
// words like the success text is still a failure.
struct TServiceResult {
    bool ok = false;
    QString message;

    static TServiceResult Success() { return {true, KXResult::Success}; }
    static TServiceResult Failure(const QString &reason) { return {false, reason}; }
    bool operator==(const TServiceResult &) const = default;
};
