// The main of the window tests' program (see qt_test_program.h): runs the
// one test file asked for.
#include "qt_test_program.h"

#include <cstdio>
#include <map>
#include <string>

namespace velmora::qt_test {
namespace {

std::map<std::string, TestRun, std::less<>>& Tests() {
  static std::map<std::string, TestRun, std::less<>> tests;
  return tests;
}

}  // namespace

bool Register(std::string_view path, TestRun run) {
  const std::size_t slash = path.find_last_of('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  name = name.substr(0, name.find('.'));
  Tests().emplace(std::string(name), run);
  return true;
}

}  // namespace velmora::qt_test

int main(int argc, char** argv) {
  const auto& tests = velmora::qt_test::Tests();
  const auto test = argc > 1 ? tests.find(std::string_view(argv[1])) : tests.end();
  if (test == tests.end()) {
    std::fprintf(stderr, "usage: %s TEST [Qt Test options...]; the tests:\n", argc > 0 ? argv[0] : "");
    for (const auto& [name, run] : tests) std::fprintf(stderr, "  %s\n", name.c_str());
    return 2;
  }
  // The test sees the program's name and its own options, as under QTEST_MAIN.
  argv[1] = argv[0];
  int testArgc = argc - 1;
  return test->second(testArgc, argv + 1);
}
