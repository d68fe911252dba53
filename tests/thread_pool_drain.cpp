// Linked into every test binary that uses Qt: jobs still running on Qt's shared thread pool
// (the era scene reads pictures and icons there) are waited for when the tests end, before
// static destructors take away what they use.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThreadPool>

namespace {

class ThreadPoolDrain : public ::testing::Environment {
public:
    void TearDown() override {
        // Only while an application lives: some tests make and end their own.
        if (QCoreApplication::instance()) QThreadPool::globalInstance()->waitForDone();
    }
};

const auto* const registered = ::testing::AddGlobalTestEnvironment(new ThreadPoolDrain);

}  // namespace
