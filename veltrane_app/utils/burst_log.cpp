/*
 * Counts equal error texts while a single-shot timer runs, then writes each text once, in order of
 * first arrival, with its count.
 */
#include "veltrane_app/utils/burst_log.h"

#include "veltrane_log/logger.h"

namespace veltrane {

BurstLog::BurstLog(std::chrono::milliseconds window, QObject* parent)
    : QObject(parent) {
    _timer.setSingleShot(true);
    _timer.setInterval(window);
    connect(&_timer, &QTimer::timeout, this, &BurstLog::flush);
}

BurstLog::~BurstLog() {
    flush();
}

void BurstLog::error(const QString& text) {
    int& count = _counts[text];
    if (count++ == 0) {
        _order.append(text);
    }
    // A running timer is not restarted, so a steady stream of errors cannot put off the flush.
    if (!_timer.isActive()) {
        _timer.start();
    }
}

void BurstLog::flush() {
    _timer.stop();
    for (const QString& text : std::as_const(_order)) {
        const int count = _counts.value(text);
        logger().error(count == 1 ? text : QStringLiteral("%1 (%2 times)").arg(text).arg(count));
    }
    _order.clear();
    _counts.clear();
}

} // namespace veltrane
