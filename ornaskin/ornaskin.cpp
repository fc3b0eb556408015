#include "ornaskin.h"

#include <QApplication>
#include <QPointer>
#include <QWidget>
#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>

#include "byte_copy.h"
#include "byte_grid.h"

namespace {

using ornaskin::ByteCopy;
using ornaskin::ByteGrid;

// What the entries share. Touched only on the user-interface thread; the
// grid goes when its dialog does, while the latest bytes stay for a grid
// attached later.
struct HexView {
  QPointer<ByteGrid> grid;
  QPointer<QWidget> control;  // the control the grid stands in for
  std::shared_ptr<const ByteCopy> latest;
  void (*clickHandler)(void* context, std::uint64_t offset) = nullptr;
  void* clickContext = nullptr;
};

// Never destroyed: a worker may hand over bytes while the program ends.
HexView& State() {
  static HexView* const state = new HexView;
  return *state;
}

void Show(std::shared_ptr<const ByteCopy> bytes) {
  HexView& state = State();
  state.latest = std::move(bytes);
  if (state.grid) state.grid->SetBytes(state.latest);
}

}  // namespace

std::int32_t ORNA_Init(void* /*mainWindow*/) {
  return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr ? 1 : 0;
}

std::int32_t BYTEGRID_Attach(void* dialog, std::int32_t controlId) {
  if (dialog == nullptr) return 0;
  QWidget* control = static_cast<QWidget*>(dialog)->findChild<QWidget*>(QString::number(controlId));
  if (control == nullptr) return 0;
  HexView& state = State();
  if (state.grid && state.control == control) return 1;
  auto* grid = new ByteGrid(control->parentWidget());
  grid->setGeometry(control->geometry());
  grid->setVisible(!control->isHidden());
  control->hide();
  grid->SetBytes(state.latest);
  QObject::connect(grid, &ByteGrid::byteClicked, grid, [](qint64 index) {
    const HexView& current = State();
    if (current.clickHandler) current.clickHandler(current.clickContext, static_cast<std::uint64_t>(index));
  });
  state.grid = grid;
  state.control = control;
  return 1;
}

std::int32_t BYTEGRID_SetData(const void* first, std::uint32_t count) {
  if (first == nullptr && count != 0) return 0;
  // Copied here, on the caller's thread, since the bytes go when it returns.
  std::shared_ptr<const ByteCopy> bytes;
  try {
    bytes = std::make_shared<const ByteCopy>(first, count);
  } catch (const std::bad_alloc&) {
    return 0;
  }
  // The application object lives on the user-interface thread, so the call
  // runs there, in the order the calls were made.
  const bool queued = QMetaObject::invokeMethod(
      QCoreApplication::instance(), [bytes = std::move(bytes)]() mutable { Show(std::move(bytes)); },
      Qt::QueuedConnection);
  return queued ? 1 : 0;
}

std::int32_t BYTEGRID_SelectRange(std::uint64_t offset, std::uint64_t length) {
  if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) return 0;
  // Queued behind the bytes handed over before, so that it selects in them.
  const bool queued = QMetaObject::invokeMethod(
      QCoreApplication::instance(),
      [offset, length] {
        const HexView& state = State();
        if (!state.grid) return;
        const auto clamp = [](std::uint64_t value) { return static_cast<qint64>(std::min<std::uint64_t>(value, INT64_MAX)); };
        state.grid->SelectRange(clamp(offset), clamp(length));
      },
      Qt::QueuedConnection);
  return queued ? 1 : 0;
}

std::int32_t BYTEGRID_SetClickHandler(void (*handler)(void* context, std::uint64_t offset), void* context) {
  HexView& state = State();
  state.clickHandler = handler;
  state.clickContext = handler ? context : nullptr;
  return 1;
}
