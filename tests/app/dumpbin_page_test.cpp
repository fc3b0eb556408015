// The dumpbin page as a new user meets it on Linux: no DUMPBIN.EXE anywhere,
// so each of its eight buttons runs the program's own stand-in on the LLVM
// tools. Files are made by clang-19, llvm-lib-19 and llvm-dlltool-19; what
// llvm-readobj-19 lists of them is what the pane must show.
#include "app/dumpbin_page.h"

#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <chrono>
#include <cstdlib>

#include "dumpbin/dumpbin_runner.h"
#include "forms/dialog_builder.h"
#include "qt_test_program.h"
#include "stand_in/programs.h"

using namespace velmora;
using namespace velmora::app;

namespace {

constexpr int kWaitMs = 60000;  // generous: only a ceiling, never a timing claim

// Runs a tool in `folder`; whether it succeeded, and what it printed into
// `output`.
bool Tool(const QString& program, const QStringList& arguments, QString* output = nullptr, const QString& folder = {}) {
  // The process runs in its own handler of merged channels, so whatever a tool writes to stderr,
  // warnings included, is part of `output` on success and of the logged text on failure. An empty
  // `folder` leaves the tool in the test program's own working directory.
  QProcess process;
  process.setWorkingDirectory(folder);
  process.setProcessChannelMode(QProcess::MergedChannels);
  process.start(program, arguments);
  // False both when the time runs out and when the program could not be started. The output is
  // read before the checks, so that a failing tool's own words reach the log.
  const bool done = process.waitForFinished(kWaitMs);
  const QByteArray printed = process.readAll();
  if (!done || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
    qWarning("%s failed: %s", qPrintable(program), printed.constData());
    return false;
  }
  // Reached only on success: after a failure the caller's string keeps what it held.
  if (output) *output = QString::fromUtf8(printed);
  return true;
}

// What a tool that must succeed printed.
QString Output(const QString& program, const QStringList& arguments) {
  QString output;
  // QVERIFY leaves its function with a plain `return;`, which does not compile in a function that
  // returns a QString, so a lambda holds it. A failure marks the test as failed but does not stop
  // the caller, which goes on with an empty string.
  [&] { QVERIFY(Tool(program, arguments, &output)); }();
  return output;
}

// Returns the first capture group of every match, in the order of the text and with duplicates
// kept. `pattern` needs one group at least, and the multiline option lets its ^ match at the start
// of each line.
QStringList Matches(const QString& text, const QString& pattern) {
  QStringList found;
  for (const QRegularExpressionMatch& match :
       QRegularExpression(pattern, QRegularExpression::MultilineOption).globalMatch(text)) {
    found << match.captured(1);
  }
  return found;
}

}  // namespace

// Qt Test calls initTestCase once, before the other slots, and each _data slot just before the
// test it feeds. The rows can therefore use the paths that initTestCase fills in; read any
// earlier, they would be empty.
class DumpbinPageTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void buttonsRunTheStandIn_data();
  void buttonsRunTheStandIn();
  void headersShowEverySection_data();
  void headersShowEverySection();
  void relocationsShowWhatReadobjLists_data();
  void relocationsShowWhatReadobjLists();
  void higherVersionRunsTheStandInToo();
  void failuresShowInThePane_data();
  void failuresShowInThePane();
  void closingMidRunLeavesNoToolRunning();

 private:
  // Presses `button` on a dumpbin page whose path field holds `path`, with
  // `field` in the section-name field, and returns the pane's text once the
  // run has ended.
  QString Press(int button, const QString& path, const QString& field = {}, bool higherVersion = false);

  // Owns the folder in which the files named below are made, and removes it with them when the
  // test object goes.
  QTemporaryDir dir_;
  QString object_;   // helper.c
  QString lookup_;   // lookup_table.c, with relocations
  QString cpp_;      // a little C++, for demangled names
  QString archive_;  // helper, lookup_table and the C++ object
  QString imports_;  // an import library of foo.dll
};

// A skip or a failure in here keeps the other tests from running, so none of them has to check
// that its input files exist.
void DumpbinPageTest::initTestCase() {
  // getenv returns null when PATH is not set, and an empty search path then takes its place.
  const char* searchPath = std::getenv("PATH");
  if (FindProgram("DUMPBIN.EXE", ProgramFolder(), searchPath ? searchPath : "")) {
    QSKIP("a DUMPBIN.EXE is installed here; it takes priority over the stand-in");
  }
  QVERIFY2(FindStandIn(ProgramFolder()), "velmora-dumpbin is not beside the test program");
  QVERIFY(dir_.isValid());
  const QString data = QStringLiteral(VELMORA_TEST_DATA);
  // 32-bit x86 COFF. The expected texts depend on it: C names carry a leading underscore
  // (helper_defined_elsewhere is listed as _helper_defined_elsewhere), and relocation types begin
  // with IMAGE_REL_I386_.
  const QString target = QStringLiteral("--target=i686-pc-windows-msvc");
  object_ = dir_.filePath("helper.obj");
  QVERIFY(Tool("clang-19", {target, "-O1", "-c", data + "/helper.c", "-o", object_}));
  lookup_ = dir_.filePath("lookup_table.obj");
  QVERIFY(Tool("clang-19", {target, "-O1", "-c", data + "/lookup_table.c", "-o", lookup_}));
  const QString source = dir_.filePath("names.cpp");
  QFile file(source);
  QVERIFY(file.open(QIODevice::WriteOnly));
  file.write("namespace ns { int twice(int v) { return v * 2; } }\nint caller(int x) { return ns::twice(x) + 1; }\n");
  // Closing writes out what QFile still buffers; clang could otherwise read a source that is empty
  // or cut short.
  file.close();
  cpp_ = dir_.filePath("names.obj");
  QVERIFY(Tool("clang-19", {target, "-x", "c++", "-O1", "-c", source, "-o", cpp_}));
  // The full path of the file that the relative /out:sample.lib below creates, because the tool
  // runs in dir_. The two names must be changed together.
  archive_ = dir_.filePath("sample.lib");
  // From the files' folder, so that members are named without it.
  QVERIFY(
      Tool("llvm-lib-19", {"/out:sample.lib", "helper.obj", "lookup_table.obj", "names.obj"}, nullptr, dir_.path()));
  const QString def = dir_.filePath("foo.def");
  QFile defFile(def);
  QVERIFY(defFile.open(QIODevice::WriteOnly));
  defFile.write("LIBRARY foo.dll\nEXPORTS\nfoo_alpha\nfoo_beta@8\n");
  defFile.close();
  imports_ = dir_.filePath("foo.lib");
  QVERIFY(Tool("llvm-dlltool-19", {"-m", "i386", "-d", def, "-l", imports_}));
}

// Each call builds a new page, so no text or setting carries over from one run to the next. The
// fields are filled before the click that starts the run.
QString DumpbinPageTest::Press(int button, const QString& path, const QString& field, bool higherVersion) {
  const std::string pathBytes = path.toStdString();
  // The page gets a function to ask for the path, not the path itself; the lambda keeps its own
  // copy of the bytes.
  DumpbinPage page([pathBytes] { return pathBytes; });
  ControlAs<QLineEdit>(page, DumpbinControl::SectionName)->setText(field);
  ControlAs<QCheckBox>(page, DumpbinControl::UseHigherVersion)->setChecked(higherVersion);
  ControlAs<QPushButton>(page, button)->click();
  // A wait of zero only asks whether the runs have ended. The macro repeats the question and
  // handles events in between, so the page can take in output meanwhile. The lambda is there
  // because the macro, too, leaves with a plain `return;`.
  [&] { QTRY_VERIFY_WITH_TIMEOUT(WaitForDumpbinRuns(std::chrono::milliseconds(0)), kWaitMs); }();
  // Flushing before the read keeps the result from depending on when the pane would next have
  // updated itself.
  page.pane().Flush();
  return page.pane().PlainText();
}

// A row passes when the pane holds every string of its `shown` list, in whatever order. The
// archive rows name things from different members, so a run that stopped after the first member
// would fail them.
void DumpbinPageTest::buttonsRunTheStandIn_data() {
  QTest::addColumn<int>("button");
  QTest::addColumn<QString>("field");
  QTest::addColumn<QString>("file");
  QTest::addColumn<QStringList>("shown");
  const QString runs = QStringLiteral("velmora-dumpbin (a stand-in for DUMPBIN.EXE) runs: ");
  QTest::newRow("分析文件, object") << Number(DumpbinControl::AnalyseFile) << "" << object_ << QStringList{runs,
                                                                            "llvm-readobj",
                                                                            "ImageFileHeader",
                                                                            "SYMBOL TABLE:",
                                                                            "_helper_defined_elsewhere",
                                                                            "Contents of section .text:"};
  QTest::newRow("分析文件, archive: every member")
      << Number(DumpbinControl::AnalyseFile) << "" << archive_
      << QStringList{"File: " + archive_ + "(helper.obj)", "(lookup_table.obj)", "(names.obj)"};
  QTest::newRow("分析文件, mangled and demangled names side by side")
      << Number(DumpbinControl::AnalyseFile) << "" << cpp_ << QStringList{"?twice@ns@@YAHH@Z (int __cdecl ns::twice(int))"};
  QTest::newRow("成员对象, archive") << Number(DumpbinControl::ArchiveMembers) << "" << archive_
                                     << QStringList{runs, "llvm-ar", "helper.obj", "lookup_table.obj", "names.obj"};
  // Only the word is expected, which leaves the rest of the message to the installed tool.
  QTest::newRow("成员对象, object: the tool says it is none") << Number(DumpbinControl::ArchiveMembers) << "" << object_ << QStringList{"error"};
  QTest::newRow("反汇编, object") << Number(DumpbinControl::Disassemble) << "" << object_
                                  << QStringList{"-M intel", "<_helper_defined_elsewhere>:", "dword ptr"};
  QTest::newRow("反汇编, archive: every member")
      << Number(DumpbinControl::Disassemble) << "" << archive_ << QStringList{"<_helper_defined_elsewhere>:", "<_accumulate_everything>:"};
  QTest::newRow("反汇编, demangled") << Number(DumpbinControl::Disassemble) << "" << cpp_ << QStringList{"<int __cdecl ns::twice(int)>:"};
  QTest::newRow("函数定义, object") << Number(DumpbinControl::Exports) << "" << object_
                                    << QStringList{"T _helper_defined_elsewhere", "D _helper_table"};
  // The two symbols come from different members: _accumulate_everything from lookup_table.obj, and
  // caller, shown demangled, from names.obj.
  QTest::newRow("函数定义, archive") << Number(DumpbinControl::Exports) << "" << archive_
                                     << QStringList{"helper.obj:", "T _accumulate_everything", "T int __cdecl caller(int)"};
  QTest::newRow("函数定义, import library: the names and their DLL")
      << Number(DumpbinControl::Exports) << "" << imports_ << QStringList{"foo.dll:", "T _foo_alpha", "T _foo_beta@8"};
  // The section typed in the field must show twice: as an option in the line that says what ran,
  // and as the section dumped.
  QTest::newRow("节信息") << Number(DumpbinControl::SectionInfo) << ".text" << object_
                          << QStringList{"--section=.text", "Contents of section .text:", " .text "};
  QTest::newRow("节信息, archive") << Number(DumpbinControl::SectionInfo) << ".data" << archive_
                                   << QStringList{"Contents of section .data:", "(helper.obj)"};
  QTest::newRow("反汇编节") << Number(DumpbinControl::DisassembleSection) << ".text" << object_
                            << QStringList{"Disassembly of section .text:", "<_helper_defined_elsewhere>:"};
  QTest::newRow("反汇编节, archive") << Number(DumpbinControl::DisassembleSection) << ".text" << archive_
                                     << QStringList{"<_helper_defined_elsewhere>:", "<_accumulate_everything>:"};
  QTest::newRow("成员对象头, object") << Number(DumpbinControl::MemberHeaders) << "" << object_ << QStringList{"File: " + object_, "ImageFileHeader"};
  QTest::newRow("成员对象头, archive") << Number(DumpbinControl::MemberHeaders) << "" << archive_
                                       << QStringList{"File: " + archive_ + "(names.obj)", "ImageFileHeader"};
  // Uses lookup_table.obj because that object is the one built to have relocations.
  QTest::newRow("重定位, object") << Number(DumpbinControl::Relocations) << "" << lookup_
                                  << QStringList{"RELOCATION RECORDS FOR [.text]:", "_external_counter"};
  QTest::newRow("重定位, archive") << Number(DumpbinControl::Relocations) << "" << archive_
                                   << QStringList{"RELOCATION RECORDS FOR [.text]:", "_external_counter"};
}

void DumpbinPageTest::buttonsRunTheStandIn() {
  QFETCH(int, button);
  QFETCH(QString, field);
  QFETCH(QString, file);
  QFETCH(QStringList, shown);
  const QString text = Press(button, file, field);
  // The first line says what ran: the stand-in, with the file named last.
  QVERIFY2(text.startsWith("velmora-dumpbin (a stand-in for DUMPBIN.EXE) runs: /"), qPrintable(text.left(200)));
  QVERIFY2(text.section('\n', 0, 0).endsWith(" " + file), qPrintable(text.section('\n', 0, 0)));
  // On failure the message quotes at most 3000 characters of the pane, which keeps the log
  // readable for long dumps.
  for (const QString& part : shown)
    QVERIFY2(text.contains(part), qPrintable(part + "\n--- in ---\n" + text.left(3000)));
}

void DumpbinPageTest::headersShowEverySection_data() {
  QTest::addColumn<QString>("file");
  QTest::newRow("object") << object_;
  QTest::newRow("archive") << archive_;
}

void DumpbinPageTest::headersShowEverySection() {
  QFETCH(QString, file);
  // Takes the name out of lines such as "    Name: .text (2E 74 ...)", giving ".text". For an
  // archive the list runs through all members, so a name comes up once for each member that has
  // such a section.
  const QStringList sections = Matches(Output("llvm-readobj-19", {"--sections", file}), R"(^\s+Name: (\S+) \()");
  // Two empty lists would compare equal below; this makes sure that the tool listed something and
  // that the pattern still fits its format.
  QVERIFY(sections.contains(".text"));
  const QString text = Press(Number(DumpbinControl::MemberHeaders), file);
  const QStringList shown = Matches(text, R"(^\s+Name: (\S+) \()");
  // Compares order and repeats as well as names, so a section missing from a single member of the
  // archive is noticed.
  QCOMPARE(shown, sections);
}

void DumpbinPageTest::relocationsShowWhatReadobjLists_data() {
  QTest::addColumn<QString>("file");
  QTest::newRow("object") << lookup_;
  QTest::newRow("archive") << archive_;
}

void DumpbinPageTest::relocationsShowWhatReadobjLists() {
  QFETCH(QString, file);
  // "0x3B IMAGE_REL_I386_DIR32 _external_counter (37)": offset and type.
  const QString listed = Output("llvm-readobj-19", {"--relocations", file});
  // Group 1 is the offset in hexadecimal without its 0x, group 2 the relocation type.
  const QRegularExpression line(R"(^\s+0x([0-9A-F]+) (IMAGE_REL_\S+) )", QRegularExpression::MultilineOption);
  const QString text = Press(Number(DumpbinControl::Relocations), file);
  int count = 0;
  for (const QRegularExpressionMatch& match : line.globalMatch(listed)) {
    // Rewrites the offset the way the pane prints it, as eight lowercase digits: "3B" is read as
    // 59 and becomes "0000003b".
    const QString offset = QStringLiteral("%1").arg(match.captured(1).toUInt(nullptr, 16), 8, 16, QLatin1Char('0'));
    // Anchored to the start of a line and closed by a space, so neither the tail of a longer
    // number nor the beginning of a longer type name can match.
    const QRegularExpression shown("^" + offset + " " + match.captured(2) + " ", QRegularExpression::MultilineOption);
    QVERIFY2(text.contains(shown), qPrintable(offset + " " + match.captured(2)));
    ++count;
  }
  // Without a lower bound the test would pass when the pattern matched nothing and the loop never
  // ran.
  QVERIFY(count >= 5);
}

void DumpbinPageTest::higherVersionRunsTheStandInToo() {
  const QString text = Press(Number(DumpbinControl::Disassemble), object_, {}, /*higherVersion=*/true);
  // The newest llvm-objdump-NN installed; here that is llvm-objdump-19 at least.
  QVERIFY2(text.contains(
               QRegularExpression("^velmora-dumpbin \\(a stand-in for DUMPBIN.EXE\\) runs: \\S+/llvm-objdump-\\d+ ")),
           qPrintable(text.left(300)));
  QVERIFY(text.contains("<_helper_defined_elsewhere>:"));
}

// Each row expects one exact piece of text, line end included, so the wording of these messages is
// part of what is tested.
void DumpbinPageTest::failuresShowInThePane_data() {
  QTest::addColumn<int>("button");
  QTest::addColumn<QString>("field");
  QTest::addColumn<QString>("file");
  QTest::addColumn<QString>("shown");
  // What a dropped folder leaves in the path field reaches the stand-in as
  // the path, and its answer reaches the pane in the pane's code page.
  QTest::newRow("the dropped-folder message")
      << Number(DumpbinControl::Disassemble) << "" << QStringLiteral("不支持文件夹拖放")
      << QStringLiteral("velmora-dumpbin: cannot open '不支持文件夹拖放': No such file or directory\n");
  QTest::newRow("a folder") << Number(DumpbinControl::AnalyseFile) << "" << dir_.path()
                            << "velmora-dumpbin: cannot open '" + dir_.path() + "': not a file\n";
  QTest::newRow("a section the file lacks") << Number(DumpbinControl::SectionInfo) << ".nosuch" << object_
                                            << "warning: section '.nosuch' mentioned in a -j/--section option, but "
                                               "not found in any input file\n";
}

void DumpbinPageTest::failuresShowInThePane() {
  QFETCH(int, button);
  QFETCH(QString, field);
  QFETCH(QString, file);
  QFETCH(QString, shown);
  const QString text = Press(button, file, field);
  QVERIFY2(text.contains(shown), qPrintable(text));
}

// Processes still running (not zombies) whose command line names `text`.
QStringList RunningWith(const QString& text) {
  QStringList found;
  for (const QString& pid : QDir("/proc").entryList(QDir::Dirs)) {
    // /proc also holds folders that are not processes; toInt gives 0 for a name that is not a
    // number, such as "self".
    if (pid.toInt() <= 0) continue;
    QFile cmdline("/proc/" + pid + "/cmdline");
    QFile stat("/proc/" + pid + "/stat");
    // A process may end between the listing and the opening of its files; it then no longer counts
    // as running.
    if (!cmdline.open(QIODevice::ReadOnly) || !stat.open(QIODevice::ReadOnly)) continue;
    // The kernel separates the arguments with null bytes; spaces make the line readable in a
    // failure message.
    const QByteArray line = cmdline.readAll().replace('\0', ' ');
    const QByteArray state = stat.readAll();
    // The state letter follows the program name, which stands in parentheses and may itself
    // contain spaces and parentheses, so the last ')' is the one that counts. In "1234 (a) b) Z 1"
    // it is at index 10, and the state at 12.
    const qsizetype close = state.lastIndexOf(')');
    const bool zombie = close >= 0 && close + 2 < state.size() && state[close + 2] == 'Z';
    if (line.contains(text.toUtf8()) && !zombie) found << pid + ": " + QString::fromUtf8(line);
  }
  return found;
}

// The stand-in and the LLVM tool it started go when the page closes mid-run.
void DumpbinPageTest::closingMidRunLeavesNoToolRunning() {
  // A folder of its own gives big.lib a path that no other process has on its command line, which
  // the search at the end relies on.
  QTemporaryDir big;
  QVERIFY(big.isValid());
  QStringList members{"/out:big.lib"};
  // The many members give the disassembler enough work to be still busy when the page shuts down.
  for (int i = 0; i < 1500; ++i) {
    const QString name = QStringLiteral("m%1.obj").arg(i);
    QVERIFY(QFile::copy(lookup_, big.filePath(name)));
    // Bare names are enough because llvm-lib runs in this folder.
    members << name;
  }
  QVERIFY(Tool("llvm-lib-19", members, nullptr, big.path()));
  const std::string path = big.filePath("big.lib").toStdString();
  {
    // The inner block destroys the page before the search for leftover processes.
    DumpbinPage page([path] { return path; });
    ControlAs<QPushButton>(page, DumpbinControl::Disassemble)->click();
    // Output in the pane proves that the LLVM tool has really started; a shutdown before that
    // could pass without having had a tool to stop.
    QTRY_VERIFY_WITH_TIMEOUT(page.pane().PlainText().contains("Disassembly of section"), kWaitMs);
    page.Shutdown();
    // Asked once and without waiting, unlike in Press: the run must already be over when Shutdown
    // returns.
    QVERIFY(WaitForDumpbinRuns(std::chrono::milliseconds(0)));
  }
  // The tool, a grandchild, is reaped by the system once it has been killed.
  QTRY_COMPARE_WITH_TIMEOUT(RunningWith(big.filePath("big.lib")), QStringList(), kWaitMs);
}

VELMORA_QT_TEST(DumpbinPageTest)
#include "dumpbin_page_test.moc"
