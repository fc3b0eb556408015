// The report pane as an edit box: the keyboard, the mouse, the clipboard,
// undo, saving, and the caret's line for other widgets.
#include <QClipboard>
#include <QFile>
#include <QFileDialog>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <memory>
#include <random>
#include <thread>

#include "pane/pane_text.h"
#include "pane/report_pane_widget.h"
#include "pane_test_support.h"
#include "qt_test_program.h"

using namespace velmora;
using namespace velmora::pane_test;

class ReportPaneWidgetTest : public QObject {
  Q_OBJECT

 private slots:
  void keyboardEditsByCharacterAndLine();
  void longLinesShowInPartsButEditAsOne();
  void wordsForCtrlArrowsAndDoubleClick();
  void randomKeysKeepTextAndIndexWhole();
  void undoTakesBackTheLastEdit();
  void pasteIsConvertedAndCutToTheLimit();
  void copyGivesTheSelectionAsText();
  void saveWritesUtf8OrThePanesOwnBytes();
  void caretLineForOtherWidgets();
  void tripleClickAndDragPastTheEdge();
};

void ReportPaneWidgetTest::keyboardEditsByCharacterAndLine() {
  ReportPaneWidget pane;
  pane.resize(300, 200);
  pane.show();
  pane.setFocus();
  pane.SetText(Cp("ab\r\n中c"));
  pane.Flush();
  struct Step {
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    const char* text;  // what the pane holds after the key, UTF-8
  };
  const Step steps[] = {
      {Qt::Key_End, Qt::ControlModifier, "ab\r\n中c"},
      {Qt::Key_Left, Qt::NoModifier, "ab\r\n中c"},
      {Qt::Key_Backspace, Qt::NoModifier, "ab\r\nc"},    // the two bytes of 中 go together
      {Qt::Key_Backspace, Qt::NoModifier, "abc"},        // and CR LF as one line end
      {Qt::Key_Return, Qt::NoModifier, "ab\r\nc"},       // Return types CR LF
      {Qt::Key_Up, Qt::NoModifier, "ab\r\nc"},
      {Qt::Key_Home, Qt::NoModifier, "ab\r\nc"},
      {Qt::Key_Delete, Qt::NoModifier, "b\r\nc"},
      {Qt::Key_End, Qt::ShiftModifier, "b\r\nc"},
      {Qt::Key_X, Qt::NoModifier, "x\r\nc"},             // typing replaces the selection
      {Qt::Key_Right, Qt::NoModifier, "x\r\nc"},         // over the line end
      {Qt::Key_Delete, Qt::NoModifier, "x\r\n"},
  };
  for (const Step& step : steps) {
    Key(pane, step.key, step.modifiers);
    QCOMPARE(pane.Bytes(), Cp(step.text));
  }
  QCOMPARE(pane.PlainText(), QStringLiteral("x\n"));
  QCOMPARE(pane.Selection(), std::make_pair(std::size_t{3}, std::size_t{3}));

  // A read-only pane takes no keystrokes.
  pane.SetReadOnly(true);
  QTest::keyClicks(&pane, "zz");
  Key(pane, Qt::Key_Backspace);
  QCOMPARE(pane.Bytes(), std::string("x\r\n"));
}

void ReportPaneWidgetTest::longLinesShowInPartsButEditAsOne() {
  // A line past the bound shows as two, broken before the character that
  // would straddle it; the keys move and delete across the break as within
  // a line, and the text keeps no trace of it.
  constexpr std::size_t kBound = PaneText::kLongestLine;
  ReportPaneWidget pane;
  pane.resize(300, 200);
  pane.show();
  pane.setFocus();
  pane.SetText(std::string(kBound - 1, 'a') + Cp("中") + "bc");
  pane.Flush();
  QCOMPARE(pane.ShownLineCount(), std::size_t{2});
  Key(pane, Qt::Key_End, Qt::ControlModifier);
  Key(pane, Qt::Key_Home);
  QCOMPARE(pane.Selection().second, kBound - 1);
  Key(pane, Qt::Key_Left);
  QCOMPARE(pane.Selection().second, kBound - 2);
  Key(pane, Qt::Key_Right);
  Key(pane, Qt::Key_Right);
  QCOMPARE(pane.Selection().second, kBound + 1);
  Key(pane, Qt::Key_Backspace);
  QCOMPARE(pane.Bytes(), std::string(kBound - 1, 'a') + "bc");
  QCOMPARE(pane.PlainText(), QString(kBound - 1, u'a') + QStringLiteral("bc"));
  Key(pane, Qt::Key_Home, Qt::ControlModifier);
  Key(pane, Qt::Key_Delete);
  QCOMPARE(pane.TextLength(), std::int64_t{kBound});
  QCOMPARE(pane.ShownLineCount(), std::size_t{1});
}

void ReportPaneWidgetTest::wordsForCtrlArrowsAndDoubleClick() {
  ReportPaneWidget pane;
  pane.resize(400, 200);
  pane.show();
  pane.setFocus();
  pane.SetText(Cp("int  名字(bar);\r\nnext"));  // 名字 is one word of four bytes
  pane.Flush();
  // Ctrl+Right stops at the start of each word or run of signs, blanks
  // passed, then at the line end and over it.
  const std::size_t forward[] = {5, 9, 10, 13, 15, 17, 21};
  for (const std::size_t expected : forward) {
    Key(pane, Qt::Key_Right, Qt::ControlModifier);
    QCOMPARE(pane.Selection().second, expected);
  }
  const std::size_t back[] = {17, 15, 13, 10, 9, 5, 0, 0};
  for (const std::size_t expected : back) {
    Key(pane, Qt::Key_Left, Qt::ControlModifier);
    QCOMPARE(pane.Selection().second, expected);
  }
  // A double click selects the word under the point.
  QTest::mouseDClick(pane.viewport(), Qt::LeftButton, Qt::NoModifier,
                     QPoint(4 + pane.fontMetrics().horizontalAdvance(QStringLiteral("int  名")), 8));
  QCOMPARE(pane.Selection(), std::make_pair(std::size_t{5}, std::size_t{9}));
}

void ReportPaneWidgetTest::randomKeysKeepTextAndIndexWhole() {
  // Random keys over a text with double-byte characters, bytes that are no
  // character, CR LF, lone LF and a line past the length bound, first while
  // a worker appends: the caret never leaves the text, and the shown lines
  // match the bytes.
  ReportPaneWidget pane;
  pane.SetLineWrap(true);
  pane.resize(240, 160);
  pane.show();
  pane.setFocus();
  pane.SetText(Cp("第1节\r\n名称：") + "\xFF\x81" + "\nx\r\n" + std::string(5000, 'w') + Cp("尾"));
  pane.Flush();
  QGuiApplication::clipboard()->setText(QStringLiteral("贴\nin"));
  struct Press {
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
  };
  const Press presses[] = {
      {Qt::Key_Left, Qt::NoModifier},       {Qt::Key_Right, Qt::NoModifier},  {Qt::Key_Up, Qt::NoModifier},
      {Qt::Key_Down, Qt::NoModifier},       {Qt::Key_Home, Qt::NoModifier},   {Qt::Key_End, Qt::NoModifier},
      {Qt::Key_PageUp, Qt::NoModifier},     {Qt::Key_PageDown, Qt::NoModifier},
      {Qt::Key_Left, Qt::ShiftModifier},    {Qt::Key_Right, Qt::ShiftModifier}, {Qt::Key_Down, Qt::ShiftModifier},
      {Qt::Key_Left, Qt::ControlModifier},  {Qt::Key_Right, Qt::ControlModifier},
      {Qt::Key_Backspace, Qt::NoModifier},  {Qt::Key_Delete, Qt::NoModifier}, {Qt::Key_Return, Qt::NoModifier},
      {Qt::Key_A, Qt::NoModifier},          {Qt::Key_Z, Qt::ControlModifier}, {Qt::Key_V, Qt::ControlModifier},
      {Qt::Key_X, Qt::ControlModifier},     {Qt::Key_Home, Qt::ControlModifier}, {Qt::Key_End, Qt::ControlModifier},
  };
  std::mt19937 random(11);
  std::thread worker([&pane] {
    for (int i = 0; i < 300; ++i) {
      pane.AppendReport(Cp("行") + std::to_string(i) + "\r\n");
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  // A failed check returns early; the worker is joined all the same.
  const std::unique_ptr<std::thread, void (*)(std::thread*)> joined(&worker, [](std::thread* t) {
    if (t->joinable()) t->join();
  });
  for (int step = 0; step < 1500; ++step) {
    const Press& press = presses[random() % std::size(presses)];
    Key(pane, press.key, press.modifiers);
    if (step % 7 == 0) {
      // Chinese arrives from an input method.
      QInputMethodEvent typed;
      typed.setCommitString(QStringLiteral("中"));
      QCoreApplication::sendEvent(&pane, &typed);
    }
    // While the worker writes, the shown lines may lag the bytes; once it
    // is done they must match after every key.
    if (step == 750) worker.join();
    pane.Flush();
    // The selection first: the worker's appends only add bytes after it.
    const auto [anchor, caret] = pane.Selection();
    const std::string bytes = pane.Bytes();
    QVERIFY(anchor <= bytes.size() && caret <= bytes.size());
    if (step >= 750) QCOMPARE(pane.ShownLineCount(), SplitLines(bytes, PaneText::kLongestLine).size());
    if (QTest::currentTestFailed()) {
      qWarning("after step %d", step);
      break;
    }
  }
}

void ReportPaneWidgetTest::undoTakesBackTheLastEdit() {
  ReportPaneWidget pane;
  pane.show();
  pane.setFocus();
  pane.SetText("report\r\n");
  pane.AppendReport("more\r\n");
  pane.Flush();
  // Undo takes back the last appended piece; again, it puts it back.
  Key(pane, Qt::Key_Z, Qt::ControlModifier);
  QCOMPARE(pane.Bytes(), std::string("report\r\n"));
  Key(pane, Qt::Key_Z, Qt::ControlModifier);
  QCOMPARE(pane.Bytes(), std::string("report\r\nmore\r\n"));
  // Keystrokes in a row go back together; setting the text leaves nothing
  // to undo.
  QTest::keyClicks(&pane, "abc");
  QCOMPARE(pane.Bytes(), std::string("report\r\nmore\r\nabc"));
  Key(pane, Qt::Key_Z, Qt::ControlModifier);
  QCOMPARE(pane.Bytes(), std::string("report\r\nmore\r\n"));
  pane.SetText("new");
  pane.Flush();
  Key(pane, Qt::Key_Z, Qt::ControlModifier);
  QCOMPARE(pane.Bytes(), std::string("new"));
}

void ReportPaneWidgetTest::pasteIsConvertedAndCutToTheLimit() {
  ReportPaneWidget pane;
  pane.show();
  pane.setFocus();
  pane.SetLimit(9);
  // Line ends become CR LF, text becomes code page 936; what passes the limit
  // is cut, never inside a character or a line end.
  QGuiApplication::clipboard()->setText(QStringLiteral("ab\n中文\r\nxyz"));
  Key(pane, Qt::Key_V, Qt::ControlModifier);
  QCOMPARE(pane.Bytes(), Cp("ab\r\n中文"));
  pane.SetText({});
  pane.SetLimit(7);
  Key(pane, Qt::Key_V, Qt::ControlModifier);
  QCOMPARE(pane.Bytes(), Cp("ab\r\n中"));
  pane.SetText("a");
  pane.SetLimit(2);
  QGuiApplication::clipboard()->setText(QStringLiteral("\r\n"));
  Key(pane, Qt::Key_End, Qt::ControlModifier);
  Key(pane, Qt::Key_V, Qt::ControlModifier);
  QCOMPARE(pane.Bytes(), std::string("a"));
}

void ReportPaneWidgetTest::copyGivesTheSelectionAsText() {
  ReportPaneWidget pane;
  pane.show();
  pane.setFocus();
  pane.SetText(Cp("第1节\r\nbad:") + "\xFF\r\nend");
  pane.Flush();
  Key(pane, Qt::Key_A, Qt::ControlModifier);
  Key(pane, Qt::Key_C, Qt::ControlModifier);
  QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("第1节\nbad:\uFFFD\nend"));
  // Shift with arrows selects by character: the first line's two characters.
  Key(pane, Qt::Key_Home, Qt::ControlModifier);
  Key(pane, Qt::Key_Right, Qt::ShiftModifier);
  Key(pane, Qt::Key_Right, Qt::ShiftModifier);
  Key(pane, Qt::Key_X, Qt::ControlModifier);
  QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("第1"));
  QCOMPARE(pane.Bytes(), Cp("节\r\nbad:") + "\xFF\r\nend");
}

void ReportPaneWidgetTest::saveWritesUtf8OrThePanesOwnBytes() {
  ReportPaneWidget pane;
  const std::string bytes = Cp("第1节\r\nbad:") + "\xFF\r\nend";
  pane.SetText(bytes);
  QTemporaryDir dir;
  const auto read = [](const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string("(unreadable)");
  };
  QVERIFY(pane.SaveTo(dir.filePath("utf8.txt"), ReportPaneWidget::SaveFormat::Utf8Lf));
  QCOMPARE(read(dir.filePath("utf8.txt")), std::string("第1节\nbad:\uFFFD\nend"));
  QVERIFY(pane.SaveTo(dir.filePath("own.txt"), ReportPaneWidget::SaveFormat::PaneBytes));
  QCOMPARE(read(dir.filePath("own.txt")), bytes);
  // A place that cannot be written says why.
  QString error;
  QVERIFY(!pane.SaveTo(dir.path(), ReportPaneWidget::SaveFormat::Utf8Lf, &error));
  QVERIFY(!error.isEmpty());
  // "另存为...": a name typed without an ending gets ".txt", in UTF-8 by default.
  QTimer answer;
  answer.setInterval(10);
  QObject::connect(&answer, &QTimer::timeout, [&answer, &dir] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (!dialog) return;
    answer.stop();
    if (QWidget* focused = QApplication::focusWidget()) focused->clearFocus();
    dialog->selectFile(dir.filePath("report"));
    static_cast<QDialog*>(dialog)->done(QDialog::Accepted);
  });
  answer.start();
  pane.SaveAs();
  QCOMPARE(read(dir.filePath("report.txt")), std::string("第1节\nbad:\uFFFD\nend"));
}

void ReportPaneWidgetTest::caretLineForOtherWidgets() {
  // The caret's whole line, a line under a point, and a signal when either
  // may have changed.
  ReportPaneWidget pane;
  pane.resize(300, 200);
  pane.show();
  QSignalSpy moved(&pane, &ReportPaneWidget::caretMoved);
  pane.SetText(Cp("?foo@@YAXXZ\r\n") + std::string(5000, 'a') + "\r\nlast");
  pane.Flush();
  QVERIFY(!moved.isEmpty());
  QCOMPARE(pane.CaretLineBytes(), QByteArray("?foo@@YAXXZ"));
  const int row = pane.fontMetrics().height();
  // The second line is one of 5000 bytes, shown as two: it is given whole.
  QCOMPARE(pane.LineBytesAt(QPoint(5, row + row / 2)), QByteArray(5000, 'a'));
  QCOMPARE(pane.LineBytesAt(QPoint(5, 2 * row + row / 2)), QByteArray(5000, 'a'));
  QCOMPARE(pane.LineBytesAt(QPoint(5, 3 * row + row / 2)), QByteArray("last"));
  QVERIFY(pane.LineBytesAt(QPoint(5, pane.viewport()->height() - 2)).isEmpty());
  moved.clear();
  QTest::mouseClick(pane.viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 3 * row + row / 2));
  QCOMPARE(moved.count(), 1);
  QCOMPARE(pane.CaretLineBytes(), QByteArray("last"));
  moved.clear();
  pane.AppendReport("\r\nmore");
  pane.Flush();
  QCOMPARE(moved.count(), 1);
  QCOMPARE(pane.CaretLineBytes(), QByteArray("more"));
}

void ReportPaneWidgetTest::tripleClickAndDragPastTheEdge() {
  ReportPaneWidget pane;
  pane.resize(300, 150);
  pane.show();
  std::string text;
  for (int i = 0; i < 200; ++i) text += "word " + std::to_string(i) + "\r\n";
  pane.SetText(text);
  pane.Flush();
  // A double click selects a word; a third click the whole line.
  const QPoint point(6, pane.fontMetrics().height() / 2);
  QTest::mouseDClick(pane.viewport(), Qt::LeftButton, Qt::NoModifier, point);
  QCOMPARE(pane.Selection(), std::make_pair(std::size_t{0}, std::size_t{4}));
  QTest::mousePress(pane.viewport(), Qt::LeftButton, Qt::NoModifier, point);
  QTest::mouseRelease(pane.viewport(), Qt::LeftButton, Qt::NoModifier, point);
  QCOMPARE(pane.Selection(), std::make_pair(std::size_t{0}, std::size_t{6}));
  if (QGuiApplication::clipboard()->supportsSelection()) {
    QCOMPARE(QGuiApplication::clipboard()->text(QClipboard::Selection), QStringLiteral("word 0"));
  }
  // Held below the view, the selection scrolls on by itself.
  QTest::mousePress(pane.viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(6, 4));
  QMouseEvent below(QEvent::MouseMove, QPointF(6, pane.viewport()->height() + 20),
                    pane.viewport()->mapToGlobal(QPointF(6, pane.viewport()->height() + 20)), Qt::NoButton,
                    Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(pane.viewport(), &below);
  QTRY_VERIFY_WITH_TIMEOUT(pane.TopLine() > 5, kWaitMs);
  QTest::mouseRelease(pane.viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(6, 4));
  const std::size_t top = pane.TopLine();
  QVERIFY(pane.Selection().first == 0 && pane.Selection().second > text.find("word 5\r"));
  QCoreApplication::processEvents();
  QCOMPARE(pane.TopLine(), top);  // stops with the button
}

VELMORA_QT_TEST(ReportPaneWidgetTest)
#include "report_pane_widget_test.moc"
