// The archive page's hex view as the core sees it: requests hand bytes over
// from any thread, and the slot forwards them at once to the attached view,
// which copies them during the call and may be called from any thread. Before
// a view is attached the bytes go nowhere.
//
// The slot also remembers which request's bytes the view shows and where they
// start in that request's file, so that the window can link the report lines
// of that request to the bytes, both ways, when the hex-view library offers
// selecting and clicking.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>

#include "core/page_io.h"
#include "uikit/uikit_binding.h"

namespace velmora::app {

class HexViewSlot final : public velmora::HexView {
 public:
  // The bytes the view shows: `count` bytes from `fileOffset` of the file
  // that request `request` analysed.
  struct Shown {
    std::uint32_t request = 0;
    std::uint64_t fileOffset = 0;
    std::uint32_t count = 0;
  };

  // Set on the UI thread while no request runs that could still hand over
  // bytes to the old target; nullptr detaches. `linking` is the library
  // behind the target, whose optional entries select bytes and report
  // clicked ones; none where the target is not the library's view.
  void SetTarget(velmora::HexView* target, const velmora::UiKitBinding* linking = nullptr) {
    std::lock_guard lock(mutex_);
    target_.store(target);
    shown_.reset();
    // The library would otherwise call a slot that no longer links.
    if (linking_) linking_->SetClickHandler(nullptr, nullptr);
    linking_ = linking != nullptr && linking->CanLink() ? linking : nullptr;
    if (linking_) linking_->SetClickHandler(&HexViewSlot::Clicked, this);
  }
  ~HexViewSlot() override {
    if (linking_) linking_->SetClickHandler(nullptr, nullptr);
  }

  void SetData(const std::uint8_t* data, std::uint32_t count) override { Hand(std::nullopt, data, count); }

  // A request's hand-off; `fileOffset` is where the bytes start in its file,
  // or none when the request did not say.
  void Hand(std::optional<Shown> shown, const std::uint8_t* data, std::uint32_t count) {
    // Under the lock, so that what is noted as shown is in the order the
    // view receives the bytes.
    std::lock_guard lock(mutex_);
    velmora::HexView* const target = target_.load();
    if (target == nullptr) return;
    shown_ = shown;
    target->SetData(data, count);
  }

  // Whether the view can select bytes and report clicks.
  bool Links() const { return linking_ != nullptr; }

  // Selects in the view the file bytes a line of `request` describes, those
  // of them it shows; with no such bytes (or `length` 0) nothing is
  // selected. UI thread.
  void SelectFileBytes(std::uint32_t request, std::uint64_t offset, std::uint64_t length) {
    if (!linking_) return;
    const std::optional<Shown> shown = ShownBytes();
    const bool inView = shown && shown->request == request && length != 0 && offset < shown->fileOffset + shown->count &&
                        offset + length > shown->fileOffset;
    if (!inView) {
      linking_->SelectRange(0, 0);
      return;
    }
    const std::uint64_t first = offset > shown->fileOffset ? offset - shown->fileOffset : 0;
    const std::uint64_t end = std::min<std::uint64_t>(offset + length - shown->fileOffset, shown->count);
    linking_->SelectRange(first, end - first);
  }

  // Called on the UI thread with the request and file offset of a byte the
  // user clicked in the view, when the bytes' place in a file is known.
  void SetByteClicked(std::function<void(std::uint32_t request, std::uint64_t fileOffset)> handler) {
    byteClicked_ = std::move(handler);
  }

  std::optional<Shown> ShownBytes() const {
    std::lock_guard lock(mutex_);
    return shown_;
  }

 private:
  static void Clicked(void* context, std::uint64_t offset) {
    auto* self = static_cast<HexViewSlot*>(context);
    const std::optional<Shown> shown = self->ShownBytes();
    if (shown && offset < shown->count && self->byteClicked_) self->byteClicked_(shown->request, shown->fileOffset + offset);
  }

  mutable std::mutex mutex_;
  std::atomic<velmora::HexView*> target_{nullptr};
  std::optional<Shown> shown_;
  const velmora::UiKitBinding* linking_ = nullptr;  // UI thread
  std::function<void(std::uint32_t, std::uint64_t)> byteClicked_;
};

}  // namespace velmora::app
