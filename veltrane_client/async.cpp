#include "veltrane_client/async.h"

#include "veltrane_log/logger.h"
#include "veltrane_shared/exceptions.h"

namespace veltrane {

QString describeException(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const GeneralError& e) {
        return e.message();
    } catch (const VeltraneAPIException& e) {
        return e.toString();
    } catch (const VeltraneSDKException& e) {
        return e.toString();
    } catch (const VeltraneServiceError& e) {
        return e.toString();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown failure");
    }
}

namespace {
QCoro::Task<void> guarded(QCoro::Task<void> task, QString what) {
    try {
        co_await std::move(task);
    } catch (...) {
        logger().error((what.isEmpty() ? QStringLiteral("Unhandled failure: ")
                                       : what + QStringLiteral(" failed: ")) +
                       describeException(std::current_exception()));
    }
}
} // namespace

void runDetached(QCoro::Task<void> task, QString what) {
    // The wrapper coroutine starts at once and owns `task`; its own frame frees itself when it
    // ends, so dropping the returned handle is safe.
    auto wrapper = guarded(std::move(task), std::move(what));
    Q_UNUSED(wrapper);
}

} // namespace veltrane
