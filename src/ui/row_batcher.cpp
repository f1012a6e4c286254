/*
 * Queues a drain onto the object's thread without waiting; the queued call first passes the shared
 * post mutex.
 */
#include "ui/row_batcher.h"

#include <QMetaObject>

namespace batcher_detail {

void QueueDrain(QObject* obj, std::function<void()> drain) {
    const std::lock_guard<std::mutex> posting(handoff_detail::PostMutex());
    QMetaObject::invokeMethod(
        obj,
        [drain = std::move(drain)] {
            { const std::lock_guard<std::mutex> posted(handoff_detail::PostMutex()); }
            drain();
        },
        Qt::QueuedConnection);
}

}  // namespace batcher_detail
