// Runs the dialog's test suites on one QApplication with the Fusion style, so that sizes
// do not depend on the desktop's theme. With a suite name as first argument, runs only
// that suite; further arguments go to QTest.
#include <QApplication>
#include <QStyleFactory>
#include <QTest>
#include <cstdio>
#include <cstring>

#include "dialog_test_suites.h"

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    const char* only = argc > 1 && argv[1][0] != '-' ? argv[1] : nullptr;
    char** qtestArgv = argv;
    int qtestArgc = argc;
    if (only != nullptr) {
        argv[1] = argv[0];
        ++qtestArgv;
        --qtestArgc;
    }
    int failures = 0;
    bool ran = false;
    for (const auto& [name, makeSuite] : dialog_tests::Suites()) {
        if (only == nullptr || std::strcmp(only, name) == 0) {
            ran = true;
            const std::unique_ptr<QObject> suite = makeSuite();
            failures += QTest::qExec(suite.get(), qtestArgc, qtestArgv);
        }
    }
    if (!ran) {
        std::fprintf(stderr, "no test suite named %s\n", only);
        return 2;
    }
    return failures == 0 ? 0 : 1;
}
