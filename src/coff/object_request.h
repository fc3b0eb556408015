// The object-file request: analyses the selected file as an i386 COFF object.
#pragma once

#include <string_view>

#include "core/mapped_file.h"
#include "core/page_io.h"
#include "core/report.h"

namespace velmora {

// True when `shownPath` ends in ".obj" (any case) and the file holds an i386
// object: its first two bytes are the machine number 0x014C, or it is a big
// object whose header names that machine.
bool IsObjectFile(const OpenFile& file, std::string_view shownPath);

// Maps the whole file and writes its object report; false when the mapping
// failed.
bool ReportObjectFile(const OpenFile& file, Report& report);

// The body of one object-file request, runnable on any thread. Returns false
// when the request failed (the pane then holds a failure text).
bool ObjectFileRequest(std::string_view selectedFile, ArchivePage& page);

}  // namespace velmora
