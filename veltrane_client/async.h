#pragma once

#include <QString>
#include <exception>
#include <functional>
#include <qcoro/qcorotask.h>

namespace veltrane {

// The text of a caught failure for log lines and alerts: the record's own message where there
// is one, what() otherwise.
QString describeException(const std::exception_ptr& error);

// Starts `task` without waiting for it ("without waiting" throughout the program). A failure
// that escapes the task is logged at error level with `what`, so nothing vanishes silently.
void runDetached(QCoro::Task<void> task, QString what = {});

} // namespace veltrane
