/*
 * Opens the hex-view library with dlopen, looks up its entries by name and passes calls on to
 * them. Load fills the atomic slots; the forwarding methods read their slot once and answer 0
 * while it is empty, so they can be called before Load or after it failed. init_ is stored after
 * the other slots and marks a finished load, which makes a later Load return 1 without opening
 * anything.
 */
#include "uikit/uikit_binding.h"

#include <dlfcn.h>

#include <system_error>

namespace velmora {
namespace {

constexpr char kLibraryName[] = "libOrnaskin.so";

template <class Entry>
Entry Lookup(void* library, const char* name) {
  return reinterpret_cast<Entry>(::dlsym(library, name));
}

}  // namespace

std::int32_t UiKitBinding::Load(void* mainWindow) {
  // A failed Load leaves init_ null, so calling again searches the places afresh.
  if (init_.load() != nullptr) return 1;
  const std::vector<std::filesystem::path> places = OwnFilePlaces(programFolder_, kLibraryName);
  void* library = nullptr;
  std::filesystem::path loaded;
  std::string firstError;
  for (const std::filesystem::path& place : places) {
    std::error_code error;
    if (!std::filesystem::exists(place, error)) continue;
    // RTLD_NOW resolves the library's symbols here, so one that cannot be resolved fails this
    // place and the next is tried, instead of failing at a later call.
    library = ::dlopen(place.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library != nullptr) {
      loaded = place;
      break;
    }
    // A file that is there but does not load says more than one that is not.
    if (firstError.empty()) firstError = ::dlerror();
  }
  if (library == nullptr) {
    std::string searched;
    for (const std::filesystem::path& place : places) {
      searched += (searched.empty() ? "" : "、") + place.parent_path().string();
    }
    // The first loader error wins over the list of searched folders, which is shown when no place
    // held a file.
    loadFailure_ = !firstError.empty() ? firstError
                   : std::string("找不到 ") + kLibraryName + (searched.empty() ? "" : "（已查找 " + searched + "）");
    return 0;
  }
  library_ = library;
  const auto lacks = [&](const char* entry) { loadFailure_ = loaded.string() + " 缺少入口 " + entry; };
  const InitEntry init = Lookup<InitEntry>(library, "ORNA_Init");
  if (init == nullptr) {
    lacks("ORNA_Init");
    return 0;
  }
  // An entry the library lacks leaves its slot empty.
  attach_.store(Lookup<AttachEntry>(library, "BYTEGRID_Attach"));
  setData_.store(Lookup<SetDataEntry>(library, "BYTEGRID_SetData"));
  selectRange_.store(Lookup<SelectRangeEntry>(library, "BYTEGRID_SelectRange"));
  setClickHandler_.store(Lookup<SetClickHandlerEntry>(library, "BYTEGRID_SetClickHandler"));
  // A missing view entry is reported, yet the load still completes and ORNA_Init is called.
  if (attach_.load() == nullptr) lacks("BYTEGRID_Attach");
  else if (setData_.load() == nullptr) lacks("BYTEGRID_SetData");
  else loadFailure_.clear();
  init_.store(init);
  return init(mainWindow);
}

std::int32_t UiKitBinding::Attach(void* dialog, std::int32_t controlId) const {
  const AttachEntry entry = attach_.load();
  return entry != nullptr ? entry(dialog, controlId) : 0;
}

std::int32_t UiKitBinding::SetData(const std::uint8_t* first, std::uint32_t count) const {
  const SetDataEntry entry = setData_.load();
  return entry != nullptr ? entry(first, count) : 0;
}

std::int32_t UiKitBinding::SelectRange(std::uint64_t offset, std::uint64_t length) const {
  const SelectRangeEntry entry = selectRange_.load();
  return entry != nullptr ? entry(offset, length) : 0;
}

std::int32_t UiKitBinding::SetClickHandler(ClickHandler handler, void* context) const {
  const SetClickHandlerEntry entry = setClickHandler_.load();
  return entry != nullptr ? entry(handler, context) : 0;
}

}  // namespace velmora
