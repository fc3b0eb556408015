// The requests against a library archive: the four reports of the archive
// page's buttons, and the analysis of the object member chosen in the list.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/byte_view.h"
#include "core/mapped_file.h"
#include "core/page_io.h"
#include "core/report.h"

namespace velmora {

enum class RequestKind : std::int32_t {
  FirstLinkerMember = 0,
  SecondLinkerMember = 1,
  LongNamesMember = 2,
  ObjectMemberList = 3,
};

// True when the file's first bytes are the archive signature "!<arch>\n".
bool IsArchiveFile(const OpenFile& file);

// The body of one archive request, runnable on any thread: checks and opens
// `selectedFile`, writes the report into the page and finally enables the
// analyse button exactly when the member list has entries. Returns false when
// the request failed (the pane then holds a failure text).
bool ArchiveRequestWorker(RequestKind kind, std::string_view selectedFile, ArchivePage& page);

// Maps the open archive and writes the report of `kind` (0 to 3).
void RunArchiveRequest(std::int32_t kind, const OpenFile& file, Report& report);
// The same over an archive already in memory, after the pane was cleared.
void ReportArchive(std::int32_t kind, ByteView archive, Report& report);

// Clears the pane, finds object member `index` (0 is the first member after
// the special members) and writes its analysis.
int AnalyseObjectMember(std::int32_t index, const OpenFile& file, Report& report);
// The same over an archive already in memory, after the pane was cleared.
void AnalyseObjectMemberInImage(std::int32_t index, ByteView archive, Report& report);

// Analyses object member `index` (0 for the first list entry) of the selected
// archive. Leaves the member list and the analyse button alone. Returns false
// when the request failed.
bool AnalyseSelectedMember(std::int32_t index, std::string_view selectedFile, ArchivePage& page);

}  // namespace velmora
