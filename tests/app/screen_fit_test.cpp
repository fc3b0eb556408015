// The main window on a real X screen under a window manager (on_screen.sh):
// where its template would not fit the screen, its dialog units and font
// are scaled down until the window fits, every control keeping its place;
// where it fits, nothing changes. VELMORA_SCREEN_FIT says which of the two
// this screen size calls for ("scaled" or "unscaled"), VELMORA_SCREENSHOT
// where to save a picture of the whole screen.
#include <QMargins>
#include <QPlainTextEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <optional>
#include <string_view>

#include "app/archive_page.h"
#include "app/dumpbin_page.h"
#include "app/main_dialog.h"
#include "forms/dialog_builder.h"
#include "qt_test_program.h"
#include "uikit/uikit_binding.h"
#include "window_test_support.h"

using namespace velmora;
using namespace velmora::app;
using namespace velmora::app::window_test;

namespace {

// The frame's extents as the window manager states them on the window, read
// with xprop. The toolkit's own copy is taken once per configure event and,
// taken while the manager is still building the frame, stays wrong.
std::optional<QMargins> FrameExtents(const QWidget& window) {
  QProcess xprop;
  xprop.start(QStringLiteral("xprop"), {QStringLiteral("-id"), QString::number(window.winId()),
                                        QStringLiteral("_NET_FRAME_EXTENTS")});
  if (!xprop.waitForFinished(kWaitMs)) return std::nullopt;
  // "_NET_FRAME_EXTENTS(CARDINAL) = left, right, top, bottom"
  static const QRegularExpression kExtents(QStringLiteral(R"(= (\d+), (\d+), (\d+), (\d+))"));
  const QRegularExpressionMatch m = kExtents.match(QString::fromLatin1(xprop.readAllStandardOutput()));
  if (!m.hasMatch()) return std::nullopt;
  return QMargins(m.captured(1).toInt(), m.captured(3).toInt(), m.captured(2).toInt(), m.captured(4).toInt());
}

}  // namespace

class ScreenFitTest : public QObject {
  Q_OBJECT

 private slots:
  void everyControlInsideTheScreenInItsTemplatePlace();
};

void ScreenFitTest::everyControlInsideTheScreenInItsTemplatePlace() {
  const QByteArray fit = qgetenv("VELMORA_SCREEN_FIT");
  QVERIFY2(fit == "scaled" || fit == "unscaled", "VELMORA_SCREEN_FIT is scaled or unscaled");
  UiKitBinding binding;
  MainDialog main(&binding);
  QCOMPARE(binding.LoadFailure(), std::string());
  main.show();
  QVERIFY(QTest::qWaitForWindowExposed(&main));
  // The window manager has framed the window once it states the frame.
  std::optional<QMargins> frame;
  QTRY_VERIFY_WITH_TIMEOUT((frame = FrameExtents(main)) && frame->top() > 0, kWaitMs);

  // The archive page with a report in its pane and bytes in the hex view.
  QTemporaryDir dir;
  const QString object = dir.filePath("one.obj");
  const std::vector<std::uint8_t> bytes = SmallObject("_one");
  QFile file(object);
  QVERIFY(file.open(QIODevice::WriteOnly));
  file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
  file.close();
  Button(main, MainControl::ArchiveAnalysis)->click();  // "lib分析"
  main.DropPaths({object});
  Button(main.archivePage(), ArchiveControl::AnalyseObjectFile)->click();  // "分析Obj文件"
  QTRY_VERIFY_WITH_TIMEOUT(PaneHas(main.archivePage().pane(), "_one"), kWaitMs);
  // The library's grid has taken the object's bytes.
  QAbstractScrollArea* const grid = HexGrid(main.archivePage());
  QVERIFY(grid);
  QTRY_COMPARE_WITH_TIMEOUT(grid->property("byteCount").toLongLong(), qint64(bytes.size()), kWaitMs);

  const QRect screen = main.screen()->geometry();
  const QRect available = main.screen()->availableGeometry();
  // The manager may still be placing the window after framing it.
  const auto framed = [&] { return main.geometry().marginsAdded(*frame); };
  QTRY_VERIFY2_WITH_TIMEOUT(available.contains(framed()),
                            qPrintable(QStringLiteral("frame %1,%2 %3x%4")
                                           .arg(framed().x())
                                           .arg(framed().y())
                                           .arg(framed().width())
                                           .arg(framed().height())),
                            kWaitMs);
  QCOMPARE(main.minimumSize(), main.maximumSize());  // still fixed-size

  const res::DialogTemplate& mainTemplate = res::Template(res::kMainDialog);
  const DialogUnits templateUnits(DialogFont(mainTemplate.fontFamily, mainTemplate.pointSize));
  if (fit == "unscaled") {
    QCOMPARE(DialogFontScale(main), 1.0);
    QCOMPARE(main.font().pointSizeF(), qreal(mainTemplate.pointSize));
    QCOMPARE(main.size(), templateUnits.ToPixels(mainTemplate.width, mainTemplate.height));
  } else {
    QVERIFY(DialogFontScale(main) < 1.0);
    QVERIFY(main.width() < templateUnits.ToPixels(mainTemplate.width, mainTemplate.height).width());
  }

  // Every control of the window and of both pages sits where the template
  // puts it in the window's own dialog units, and inside the screen.
  const DialogUnits units(main.font());
  QCOMPARE(main.size(), units.ToPixels(mainTemplate.width, mainTemplate.height));
  const std::pair<int, QWidget*> windows[] = {{res::kMainDialog, &main},
                                              {res::kDumpbinPage, &main.dumpbinPage()},
                                              {res::kArchivePage, &main.archivePage()}};
  int checked = 0;
  for (const auto& [templateId, window] : windows) {
    QCOMPARE(window->font(), main.font());
    for (const res::ControlTemplate& c : res::Template(templateId).controls) {
      if (c.id == res::kNoId) continue;
      QWidget* control = Control(*window, c.id);
      QVERIFY(control);
      const QString where = QStringLiteral("template %1, control %2").arg(templateId).arg(c.id);
      QVERIFY2(control->pos() == units.ToPixels(c.rect).topLeft(), qPrintable(where));
      const QRect onScreen(control->mapToGlobal(QPoint(0, 0)), control->size());
      QVERIFY2(screen.contains(onScreen), qPrintable(where));
      ++checked;
    }
  }
  QCOMPARE(checked, 5 + 11 + 17);
  // The pages fill the window below its top row.
  for (QWidget* page : {static_cast<QWidget*>(&main.dumpbinPage()), static_cast<QWidget*>(&main.archivePage())}) {
    QCOMPARE(page->geometry(), QRect(0, main.PageTop(), main.width(), main.height() - main.PageTop()));
  }
  QCOMPARE(Control(main.archivePage(), ArchiveControl::HexViewHost)->isHidden(), true);  // the hex view took its place
  const QRect gridOnScreen(grid->mapToGlobal(QPoint(0, 0)), grid->size());
  QVERIFY(screen.contains(gridOnScreen));

  const QByteArray shot = qgetenv("VELMORA_SCREENSHOT");
  if (!shot.isEmpty()) {
    main.repaint();  // painted and sent to the X server before the picture
    QVERIFY(main.screen()->grabWindow(0).save(QString::fromLocal8Bit(shot)));
  }
}

VELMORA_QT_TEST(ScreenFitTest)
#include "screen_fit_test.moc"
