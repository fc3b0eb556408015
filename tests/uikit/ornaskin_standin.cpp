// A stand-in for libOrnaskin.so that lacks one entry, for the binding's
// tests. Built once without ORNA_Init and once without BYTEGRID_SetData.
#include <cstdint>

#define STANDIN_EXPORT extern "C" __attribute__((visibility("default")))

#ifdef STANDIN_HAS_INIT
// Not 1, so that a caller can tell this result from the binding's own.
STANDIN_EXPORT std::int32_t ORNA_Init(void*) { return 2; }
#endif

// The id back, so that a caller sees its arguments arrived.
STANDIN_EXPORT std::int32_t BYTEGRID_Attach(void* dialog, std::int32_t controlId) {
  return dialog != nullptr ? controlId : -1;
}

#ifdef STANDIN_HAS_SET_DATA
STANDIN_EXPORT std::int32_t BYTEGRID_SetData(const void*, std::uint32_t) { return 1; }
#endif
