// One request's view of the archive page: the same pane, member list and hex
// view, but the lines it writes and the bytes it hands over carry the
// request's number, so that the window can link those lines to those bytes
// and to no others.
#pragma once

#include <atomic>
#include <cstdint>
#include <span>

#include "app/hex_view_slot.h"
#include "core/page_io.h"
#include "pane/report_pane_widget.h"

namespace velmora::app {

// With `stop`, a request that another one stops: once it is set, what the
// request writes is dropped, so that nothing of it lands in the next one's
// text.
class RequestPane final : public velmora::ReportPane, public velmora::LineRangeSink {
 public:
  RequestPane(ReportPaneWidget& pane, std::uint32_t request, const std::atomic<bool>* stop = nullptr)
      : pane_(pane), request_(request), stop_(stop) {}

  void SetText(std::string_view text) override {
    if (!Stopped()) pane_.SetText(text);
  }
  void Clear() override {
    if (!Stopped()) pane_.Clear();
  }
  int AppendReport(std::string_view text) override { return Stopped() ? 0 : pane_.AppendReport(text); }
  std::int64_t TextLength() const override { return pane_.TextLength(); }
  std::int32_t Limit() const override { return pane_.Limit(); }
  void SetLimit(std::int32_t limit) override { pane_.SetLimit(limit); }
  bool AcceptsMore() const override { return !Stopped() && pane_.AcceptsMore(); }
  velmora::LineRangeSink* LineRanges() override { return this; }
  int AppendLinedReport(std::string_view text, std::span<const velmora::LineRange> lines) override {
    if (Stopped()) return 0;
    pane_.document().Append(text, request_, lines);
    return static_cast<int>(text.size());
  }

 private:
  bool Stopped() const { return stop_ != nullptr && stop_->load(std::memory_order_relaxed); }

  ReportPaneWidget& pane_;
  const std::uint32_t request_;
  const std::atomic<bool>* stop_;
};

class RequestHexView final : public velmora::HexView {
 public:
  RequestHexView(HexViewSlot& slot, std::uint32_t request) : slot_(slot), request_(request) {}

  void SetData(const std::uint8_t* data, std::uint32_t count) override { slot_.Hand(std::nullopt, data, count); }
  void SetDataAt(std::uint64_t fileOffset, const std::uint8_t* data, std::uint32_t count) override {
    slot_.Hand(HexViewSlot::Shown{request_, fileOffset, count}, data, count);
  }

 private:
  HexViewSlot& slot_;
  const std::uint32_t request_;
};

// The page as one request addresses it; lives for the request.
class RequestPage {
 public:
  RequestPage(ReportPaneWidget& pane, velmora::MemberList& memberList, HexViewSlot& hexView, std::uint32_t request,
              const std::atomic<bool>* stop = nullptr)
      : pane_(pane, request, stop), hexView_(hexView, request), page_{pane_, memberList, hexView_} {}
  RequestPage(const RequestPage&) = delete;
  RequestPage& operator=(const RequestPage&) = delete;

  velmora::ArchivePageControls& page() { return page_; }

 private:
  RequestPane pane_;
  RequestHexView hexView_;
  velmora::ArchivePageControls page_;
};

}  // namespace velmora::app
