#include "uikit/uikit_binding.h"

#include <dlfcn.h>

namespace velmora {
namespace {

// By bare name, so the program's RUNPATH ($ORIGIN) and the usual search
// decide which library is taken.
constexpr char kLibraryName[] = "libOrnaskin.so";

template <class Entry>
Entry Lookup(void* library, const char* name) {
  return reinterpret_cast<Entry>(::dlsym(library, name));
}

}  // namespace

std::int32_t UiKitBinding::Load(void* mainWindow) {
  if (init_.load() != nullptr) return 1;
  void* const library = ::dlopen(kLibraryName, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return 0;
  library_ = library;
  const InitEntry init = Lookup<InitEntry>(library, "ORNA_Init");
  if (init == nullptr) return 0;
  // An entry the library lacks leaves its slot empty.
  attach_.store(Lookup<AttachEntry>(library, "BYTEGRID_Attach"));
  setData_.store(Lookup<SetDataEntry>(library, "BYTEGRID_SetData"));
  selectRange_.store(Lookup<SelectRangeEntry>(library, "BYTEGRID_SelectRange"));
  setClickHandler_.store(Lookup<SetClickHandlerEntry>(library, "BYTEGRID_SetClickHandler"));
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
