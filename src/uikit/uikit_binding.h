// The binding to the hex-view component library libOrnaskin.so, loaded at
// run time by its full path from where the program is. The program runs
// without it: then nothing is attached, no bytes are shown, and the binding
// says why.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>

#include "core/page_io.h"
#include "core/program_files.h"

namespace velmora {

// One instance serves the whole program. Window handles are QWidget
// pointers passed as void*; the results are the library's, 0 without it.
class UiKitBinding {
 public:
  // The library that comes with the program in `programFolder` is taken
  // from the places OwnFilePlaces names, never by a search that the
  // environment (LD_LIBRARY_PATH) or the sanitizers' loader would steer.
  explicit UiKitBinding(std::filesystem::path programFolder = ProgramFolder())
      : programFolder_(std::move(programFolder)) {}
  UiKitBinding(const UiKitBinding&) = delete;
  UiKitBinding& operator=(const UiKitBinding&) = delete;

  // Loads the library, the first of its places that loads, and calls
  // ORNA_Init(mainWindow), returning its result; 1 at once when that was
  // done before, 0 when no library loads or it lacks ORNA_Init.
  // User-interface thread, before any page exists.
  std::int32_t Load(void* mainWindow);

  // Why there is no hex view, in one line of the program's language (UTF-8):
  // no library at either place, the loader's reason, or an entry the view
  // needs (ORNA_Init, BYTEGRID_Attach, BYTEGRID_SetData) that it lacks.
  // Empty before Load and when the view can be shown. User-interface thread.
  const std::string& LoadFailure() const { return loadFailure_; }

  // BYTEGRID_Attach: puts the hex view in place of control `controlId` of
  // `dialog`. User-interface thread.
  std::int32_t Attach(void* dialog, std::int32_t controlId) const;

  // BYTEGRID_SetData: the library copies the bytes before it returns and
  // shows them in the attached view. Any thread.
  std::int32_t SetData(const std::uint8_t* first, std::uint32_t count) const;

  // The optional entries that link the view to report lines; a library
  // without them shows bytes all the same, and these return 0.
  using ClickHandler = void (*)(void* context, std::uint64_t offset);
  // BYTEGRID_SelectRange: selects bytes of the latest hand-off and scrolls
  // them into view (length 0: nothing selected). User-interface thread.
  std::int32_t SelectRange(std::uint64_t offset, std::uint64_t length) const;
  // BYTEGRID_SetClickHandler: `handler` is called on the user-interface
  // thread with the byte the user clicked. User-interface thread.
  std::int32_t SetClickHandler(ClickHandler handler, void* context) const;
  bool CanLink() const { return selectRange_.load() != nullptr && setClickHandler_.load() != nullptr; }

 private:
  using InitEntry = std::int32_t (*)(void* mainWindow);
  using AttachEntry = std::int32_t (*)(void* dialog, std::int32_t controlId);
  using SetDataEntry = std::int32_t (*)(const void* first, std::uint32_t count);

  std::filesystem::path programFolder_;
  std::string loadFailure_;
  void* library_ = nullptr;  // never released
  // Written only by Load, read from any thread; atomic, so that a read
  // never races a write.
  std::atomic<InitEntry> init_{nullptr};  // set: the library is loaded
  std::atomic<AttachEntry> attach_{nullptr};
  std::atomic<SetDataEntry> setData_{nullptr};
  using SelectRangeEntry = std::int32_t (*)(std::uint64_t offset, std::uint64_t length);
  using SetClickHandlerEntry = std::int32_t (*)(ClickHandler handler, void* context);
  std::atomic<SelectRangeEntry> selectRange_{nullptr};
  std::atomic<SetClickHandlerEntry> setClickHandler_{nullptr};
};

// The core's hex view on the library's: hands every report's bytes to
// UiKitBinding::SetData.
class UiKitHexView final : public HexView {
 public:
  explicit UiKitHexView(const UiKitBinding& binding) : binding_(binding) {}
  void SetData(const std::uint8_t* data, std::uint32_t count) override { binding_.SetData(data, count); }
  const UiKitBinding& binding() const { return binding_; }

 private:
  const UiKitBinding& binding_;
};

}  // namespace velmora
