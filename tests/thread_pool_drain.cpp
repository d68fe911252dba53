// Linked into every test binary that uses Qt: jobs still running in the background (the era
// scene reads pictures and icons there) are waited for when the tests end, before static
// destructors take away what they use.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThreadPool>

#include "platform/dispatch/background_pool.h"

namespace {

class ThreadPoolDrain : public ::testing::Environment {
public:
    void TearDown() override {
        // Only while an application lives: some tests make and end their own.
        if (!QCoreApplication::instance()) return;
        orvane::backgroundPool().waitForDone();
        QThreadPool::globalInstance()->waitForDone();
    }
};

const auto* const registered = ::testing::AddGlobalTestEnvironment(new ThreadPoolDrain);

}  // namespace
