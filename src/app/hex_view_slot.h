// The archive page's hex view as the core sees it. Requests hand over bytes
// from any thread; the slot copies them and passes them to the attached view
// on the UI thread. Before a view is attached the bytes go nowhere.
#pragma once

#include <QObject>
#include <cstdint>

#include "archive/page_io.h"

namespace velmora::app {

class HexViewSlot final : public velmora::HexView {
 public:
  // `context` is the object on whose thread the view is used.
  explicit HexViewSlot(QObject& context) : context_(context) {}

  // UI thread only; nullptr detaches.
  void SetTarget(velmora::HexView* target) { target_ = target; }
  velmora::HexView* Target() const { return target_; }

  void SetData(const std::uint8_t* data, std::uint32_t count) override;

 private:
  QObject& context_;
  velmora::HexView* target_ = nullptr;  // read only on the UI thread
};

}  // namespace velmora::app
