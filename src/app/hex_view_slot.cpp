#include "app/hex_view_slot.h"

#include <QMetaObject>
#include <QThread>
#include <vector>

namespace velmora::app {

void HexViewSlot::SetData(const std::uint8_t* data, std::uint32_t count) {
  if (QThread::currentThread() == context_.thread()) {
    if (target_) target_->SetData(data, count);
    return;
  }
  // The bytes are valid only during this call: the UI thread gets a copy.
  std::vector<std::uint8_t> copy(data, data + count);
  QMetaObject::invokeMethod(
      &context_,
      [this, copy = std::move(copy)] {
        if (target_) target_->SetData(copy.data(), static_cast<std::uint32_t>(copy.size()));
      },
      Qt::QueuedConnection);
}

}  // namespace velmora::app
