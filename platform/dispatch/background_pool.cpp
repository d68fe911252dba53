#include "platform/dispatch/background_pool.h"

#include <QThreadPool>

namespace orvane {

QThreadPool& backgroundPool() {
    // Never destroyed: its destructor would wait for the workers while statics go away.
    static QThreadPool* const pool = new QThreadPool;
    return *pool;
}

}  // namespace orvane
