// The archive page's hex view as the core sees it: requests hand bytes over
// from any thread, and the slot forwards them at once to the attached view,
// which copies them during the call and may be called from any thread. Before
// a view is attached the bytes go nowhere.
#pragma once

#include <atomic>
#include <cstdint>

#include "core/page_io.h"

namespace velmora::app {

class HexViewSlot final : public velmora::HexView {
 public:
  // Set on the UI thread while no request runs that could still hand over
  // bytes to the old target; nullptr detaches.
  void SetTarget(velmora::HexView* target) { target_.store(target); }

  void SetData(const std::uint8_t* data, std::uint32_t count) override {
    if (velmora::HexView* target = target_.load()) target->SetData(data, count);
  }

 private:
  std::atomic<velmora::HexView*> target_{nullptr};
};

}  // namespace velmora::app
