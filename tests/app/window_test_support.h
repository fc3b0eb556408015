// What the window tests share: the wait ceiling, controls by id, a small
// object to analyse, a main window whose archive page hands its bytes to a
// recording hex view, answering a modal window once it is up, and finding
// and clicking a pane's lines.
#pragma once

#include <QAbstractScrollArea>
#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/archive_page.h"
#include "app/main_dialog.h"
#include "coff_builder.h"
#include "core/code_page.h"
#include "core/memory_page.h"
#include "forms/dialog_builder.h"
#include "pane/report_pane_widget.h"

namespace velmora::app::window_test {

inline constexpr int kWaitMs = 30000;  // only a ceiling, never a timing claim

// The hex-view library's grid on `page`, found by its class, as the library
// is loaded at run time and not linked in; none without the library.
inline QAbstractScrollArea* HexGrid(const QWidget& page) {
  for (auto* area : page.findChildren<QAbstractScrollArea*>()) {
    if (std::string_view(area->metaObject()->className()) == "ornaskin::ByteGrid") return area;
  }
  return nullptr;
}

inline QPushButton* Button(const QWidget& window, int id) { return ControlAs<QPushButton>(window, id); }
inline QPushButton* Button(const QWidget& window, res::ControlId auto id) { return ControlAs<QPushButton>(window, id); }

inline bool PaneHas(ReportPaneWidget& pane, const char* utf8) {
  return pane.Bytes().find(Utf8ToCp936(utf8)) != std::string::npos;
}

// An object with one five-byte .text section and one symbol defined in it.
inline std::vector<std::uint8_t> SmallObject(const std::string& symbol) {
  velmora::testing::CoffBuilder builder;
  velmora::testing::CoffSection text;
  text.name = ".text";
  text.data = {0x55, 0x8B, 0xEC, 0x5D, 0xC3};
  text.characteristics = 0x60000020;
  builder.addSection(text);
  velmora::testing::CoffSymbol sym;
  sym.name = symbol;
  sym.sectionNumber = 1;
  builder.addSymbol(sym);
  return builder.build();
}

// The main window whose archive page hands its bytes to a recording hex view;
// the view outlives the window and its workers.
struct WindowWithHexView {
  WindowWithHexView() { page.hexView().SetTarget(&hex); }
  RecordingHexView hex;
  MainDialog main;
  ArchivePage& page = main.archivePage();
};

// Runs `act` on the next modal window of type T once it is up, and closes it
// should `act` leave it open (a failed check inside must not hang the test).
template <class T>
void WhenModal(std::function<void(T*)> act) {
  auto* poll = new QTimer;
  poll->setInterval(10);
  QObject::connect(poll, &QTimer::timeout, [poll, act] {
    auto* window = qobject_cast<T*>(QApplication::activeModalWidget());
    if (!window) return;
    poll->stop();
    poll->deleteLater();
    act(window);
    if (window->isVisible()) QMetaObject::invokeMethod(window, "reject");
  });
  poll->start();
}

// The start of the pane's first line that begins with `utf8`, or npos.
inline std::size_t LineStarting(ReportPaneWidget& pane, const char* utf8) {
  const std::string bytes = pane.Bytes();
  const std::string wanted = "\r\n" + Utf8ToCp936(utf8);
  const std::size_t at = bytes.find(wanted);
  return at == std::string::npos ? at : at + 2;
}

// A point of the pane's viewport on the text at `offset`, for a click on its
// line; the caret is put back at the start, so that the click moves it. The
// start's page is then shown: `offset` must lie on it.
inline QPoint PointOnText(ReportPaneWidget& pane, std::size_t offset) {
  pane.Select(0, 0);
  pane.Select(offset, offset);
  const QPoint point = pane.CaretRect().center();
  pane.Select(0, 0);
  return point;
}

// Clicks the pane's text at `offset`, as a user does.
inline void ClickText(ReportPaneWidget& pane, std::size_t offset) {
  QTest::mouseClick(pane.viewport(), Qt::LeftButton, {}, PointOnText(pane, offset));
}

}  // namespace velmora::app::window_test
