// What assistive tools read of a pane: its text, caret and selection.
#include <QAccessible>
#include <QTest>

#include "pane/report_pane_widget.h"
#include "pane_test_support.h"
#include "qt_test_program.h"

using namespace velmora;
using namespace velmora::pane_test;

class PaneAccessibleTest : public QObject {
  Q_OBJECT

 private slots:
  void accessibleTextIsThePanesText();
  void caretFollowsAppendsCountedInCharacters();
};

void PaneAccessibleTest::accessibleTextIsThePanesText() {
  ReportPaneWidget pane;
  pane.show();
  pane.setFocus();
  pane.SetText(Cp("第1节\r\n名称：abc\r\nend"));
  pane.Flush();
  QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&pane);
  QVERIFY(accessible);
  QAccessibleTextInterface* text = accessible->textInterface();
  QVERIFY(text);
  QCOMPARE(text->characterCount(), static_cast<int>(pane.PlainText().size()));
  QCOMPARE(text->text(0, text->characterCount()), pane.PlainText());
  // The caret and the selection, in characters.
  Key(pane, Qt::Key_Down);
  Key(pane, Qt::Key_Right, Qt::ShiftModifier);
  Key(pane, Qt::Key_Right, Qt::ShiftModifier);
  QCOMPARE(text->cursorPosition(), 6);
  int start = 0;
  int end = 0;
  text->selection(0, &start, &end);
  QCOMPARE(std::make_pair(start, end), std::make_pair(4, 6));
  QCOMPARE(text->textAtOffset(5, QAccessible::LineBoundary, &start, &end), QStringLiteral("名称：abc\n"));
  text->setSelection(0, 7, 10);
  QCOMPARE(pane.Selection(), std::make_pair(std::size_t{13}, std::size_t{16}));
}

// A report streams in: the caret follows the end, and its offset in
// characters stays that of the whole text, also when a piece ends inside a
// CR LF or a two-byte character, and after the text is set anew.
void PaneAccessibleTest::caretFollowsAppendsCountedInCharacters() {
  ReportPaneWidget pane;
  pane.show();
  QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&pane);
  QVERIFY(accessible);
  QAccessibleTextInterface* text = accessible->textInterface();
  QVERIFY(text);
  const std::string whole = Cp("第1节\r\n名称：abc\r\n节\r\nend\r\n");
  const std::size_t cuts[] = {3, 7, 8, 11, 12, 21, whole.size()};
  std::size_t done = 0;
  for (const std::size_t cut : cuts) {
    pane.AppendReport(std::string_view(whole).substr(done, cut - done));
    pane.Flush();
    done = cut;
    QCOMPARE(text->cursorPosition(), static_cast<int>(pane.PlainText().size()));
  }
  pane.SetText(Cp("名称"));
  pane.Flush();
  QCOMPARE(text->cursorPosition(), 0);
  pane.AppendReport(Cp("：x"));
  pane.Flush();
  QCOMPARE(text->cursorPosition(), 4);
}

VELMORA_QT_TEST(PaneAccessibleTest)
#include "pane_accessible_test.moc"
