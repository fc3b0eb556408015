// One request's view of the archive page: the same pane, member list and hex
// view, but the lines it writes and the bytes it hands over carry the
// request's number, so that the window can link those lines to those bytes
// and to no others.
#pragma once

#include <cstdint>
#include <span>

#include "app/hex_view_slot.h"
#include "core/page_io.h"
#include "pane/report_pane_widget.h"

namespace velmora::app {

class RequestPane final : public velmora::ReportPane, public velmora::LineRangeSink {
 public:
  RequestPane(ReportPaneWidget& pane, std::uint32_t request) : pane_(pane), request_(request) {}

  void SetText(std::string_view text) override { pane_.SetText(text); }
  void Clear() override { pane_.Clear(); }
  int AppendReport(std::string_view text) override { return pane_.AppendReport(text); }
  std::int64_t TextLength() const override { return pane_.TextLength(); }
  std::int32_t Limit() const override { return pane_.Limit(); }
  void SetLimit(std::int32_t limit) override { pane_.SetLimit(limit); }
  bool AcceptsMore() const override { return pane_.AcceptsMore(); }
  velmora::LineRangeSink* LineRanges() override { return this; }
  int AppendLinedReport(std::string_view text, std::span<const velmora::LineRange> lines) override {
    pane_.document().Append(text, request_, lines);
    return static_cast<int>(text.size());
  }

 private:
  ReportPaneWidget& pane_;
  const std::uint32_t request_;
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
  RequestPage(ReportPaneWidget& pane, velmora::MemberList& memberList, HexViewSlot& hexView, std::uint32_t request)
      : pane_(pane, request), hexView_(hexView, request), page_{pane_, memberList, hexView_} {}
  RequestPage(const RequestPage&) = delete;
  RequestPage& operator=(const RequestPage&) = delete;

  velmora::ArchivePage& page() { return page_; }

 private:
  RequestPane pane_;
  RequestHexView hexView_;
  velmora::ArchivePage page_;
};

}  // namespace velmora::app
