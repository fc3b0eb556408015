// The window tests are one program: each test file registers its test class
// under the file's name, and the program runs the class named by its first
// argument, so that ctest still runs each file as a test of its own.
//   velmora_qt_tests pane_view_test [Qt Test options...]
#pragma once

#include <QApplication>
#include <QTest>
#include <string_view>

namespace velmora::qt_test {

using TestRun = int (*)(int& argc, char** argv);

// Registers `run` under the name of the file `path` without its folders and
// extension; returns true, so that a static can hold the registration.
bool Register(std::string_view path, TestRun run);

}  // namespace velmora::qt_test

// In place of QTEST_MAIN, and doing what it does for widgets: runs TestClass
// when the program is asked for this file.
#define VELMORA_QT_TEST(TestClass)                                                       \
  namespace {                                                                            \
  const bool registered##TestClass = ::velmora::qt_test::Register(__FILE__, [](int& argc, char** argv) { \
    QTest::Internal::callInitMain<TestClass>();                                          \
    QApplication app(argc, argv);                                                        \
    app.setAttribute(Qt::AA_Use96Dpi, true);                                             \
    TestClass test;                                                                      \
    return QTest::qExec(&test, argc, argv);                                              \
  });                                                                                    \
  }
