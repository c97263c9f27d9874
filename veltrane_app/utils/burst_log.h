#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <chrono>

namespace veltrane {

// Error lines that come in bursts for one cause (every waiting request failing at once when
// the link drops): a text logged again within the window of its first arrival is counted
// instead of written, and the burst becomes one line, "<text> (<count> times)".
class BurstLog : public QObject {
    Q_OBJECT
public:
    explicit BurstLog(std::chrono::milliseconds window = std::chrono::milliseconds(200),
                      QObject* parent = nullptr);
    ~BurstLog() override;

    void error(const QString& text);
    // Writes what has been collected now.
    void flush();

private:
    QTimer _timer;
    QStringList _order;
    QHash<QString, int> _counts;
};

} // namespace veltrane
