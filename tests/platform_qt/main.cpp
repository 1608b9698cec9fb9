// The tests share one QApplication, as a program does.
#include <QApplication>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// QCoreApplication::exit() outside a running main loop makes every later event loop return at once, until the
// main loop runs again. A test that ends the program would thus cut short the dialogs of the tests after it.
class FreshEventLoops final : public testing::EmptyTestEventListener {
    void OnTestEnd(const testing::TestInfo&) override {
        QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
        QCoreApplication::exec();
    }
};

}  // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    QApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Qt backend tests"));
    testing::UnitTest::GetInstance()->listeners().Append(new FreshEventLoops);
    return RUN_ALL_TESTS();
}
