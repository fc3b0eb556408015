// The entries of libOrnaskin.so, the only names it exports. Programs look
// them up by name at run time; window handles are QWidget pointers passed as
// void*. Every entry returns 1 when it did what was asked, 0 when not.
//
// Controls are found by their numeric id: a control with id N is the child
// widget whose objectName is N in decimal (e.g. "1001").
#pragma once

#include <cstdint>

#define ORNASKIN_EXPORT extern "C" __attribute__((visibility("default")))

// Readies the library for the program whose main window is given. The grid
// needs a running QApplication; without one the result is 0.
ORNASKIN_EXPORT std::int32_t ORNA_Init(void* mainWindow);

// Puts a hex grid in place of the control `controlId` of `dialog`: same
// parent and geometry, shown if the control was, and the control hidden. The
// grid shows the bytes of the latest BYTEGRID_SetData, also one made before
// this call, and every later one. Attaching the same control again keeps its
// grid. User-interface thread only.
ORNASKIN_EXPORT std::int32_t BYTEGRID_Attach(void* dialog, std::int32_t controlId);

// Copies `count` bytes from `first` before it returns, so the caller may free
// them at once, and shows the copy in the attached grid, from the top with
// nothing selected. Callable from any thread: the copy reaches the grid
// through the user-interface thread's event loop, so calls from one thread
// are shown in their order. 0 when there was nothing to copy from, no memory
// for the copy, or no QApplication.
ORNASKIN_EXPORT std::int32_t BYTEGRID_SetData(const void* first, std::uint32_t count);

// Selects `length` bytes from `offset` of the bytes the grid shows and scrolls
// them into view; a length of 0, or a range wholly past the end, leaves
// nothing selected. Runs after every BYTEGRID_SetData made before it, through
// the user-interface thread's event loop; 0 without a QApplication.
ORNASKIN_EXPORT std::int32_t BYTEGRID_SelectRange(std::uint64_t offset, std::uint64_t length);

// Registers `handler`, called on the user-interface thread with `context`
// and the offset of the byte the user clicked in the grid, for grids attached
// before or after; a null handler stops the calls. User-interface thread
// only.
ORNASKIN_EXPORT std::int32_t BYTEGRID_SetClickHandler(void (*handler)(void* context, std::uint64_t offset),
                                                      void* context);
