// Files that change while a request reads them: cut short, rewritten in
// place, replaced by a rename or deleted when a chosen piece of the report
// reaches the pane, on an archive and objects that clang-19 and llvm-lib-19
// make. Also velmora-report on a file cut short while it prints, and a fault
// in a mapping of no request, which the guard leaves to end the program.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "archive/archive_request.h"
#include "bytes.h"
#include "coff/object_request.h"
#include "core/mapped_file.h"
#include "core/report.h"
#include "report_harness.h"

namespace velmora::testing {
namespace {

namespace fs = std::filesystem;

// The line a report ends with when its file changed, in the pane's bytes.
std::string ChangedLine() { return ToCp936("【文件在读取过程中被修改，报告到此为止】\r\n"); }

// A pane that keeps everything, with or without the lines' byte ranges, and
// runs `change` once, right after piece number `at` (from 1) is appended.
class ChangingPane final : public ReportPane, private LineRangeSink {
 public:
  ChangingPane(bool notingLines, int at, std::function<void()> change)
      : notingLines_(notingLines), at_(at), change_(std::move(change)) {
    if (notingLines) inner_.KeepLineRanges();
  }

  void SetText(std::string_view text) override { inner_.SetText(text); }
  int AppendReport(std::string_view text) override { return Counted(inner_.AppendReport(text)); }
  std::int64_t TextLength() const override { return inner_.TextLength(); }
  std::int32_t Limit() const override { return inner_.Limit(); }
  void SetLimit(std::int32_t limit) override { inner_.SetLimit(limit); }
  LineRangeSink* LineRanges() override { return notingLines_ ? this : nullptr; }

  const std::string& text() const { return inner_.text(); }
  int pieces() const { return pieces_; }
  // The text's length when the file was changed.
  std::size_t lengthAtChange() const { return lengthAtChange_; }

 private:
  int AppendLinedReport(std::string_view text, std::span<const LineRange> lines) override {
    return Counted(inner_.LineRanges()->AppendLinedReport(text, lines));
  }
  int Counted(int length) {
    if (++pieces_ == at_) {
      lengthAtChange_ = inner_.text().size();
      change_();
    }
    return length;
  }

  MemoryPane inner_{false};
  bool notingLines_;
  int at_;
  std::function<void()> change_;
  int pieces_ = 0;
  std::size_t lengthAtChange_ = 0;
};

enum class Change { CutToNothing, CutToOnePage, RewriteInPlace, RenameOver, Delete };

const char* Name(Change change) {
  switch (change) {
    case Change::CutToNothing: return "cut to nothing";
    case Change::CutToOnePage: return "cut to one page";
    case Change::RewriteInPlace: return "rewritten in place";
    case Change::RenameOver: return "replaced by a rename";
    case Change::Delete: return "deleted";
  }
  return "";
}

void Apply(Change change, const fs::path& path) {
  switch (change) {
    case Change::CutToNothing:
    case Change::CutToOnePage:
      // Whole pages: a cut inside a page leaves its tail readable as zeros.
      ASSERT_EQ(::truncate(path.c_str(), change == Change::CutToNothing ? 0 : ::sysconf(_SC_PAGESIZE)), 0);
      break;
    case Change::RewriteInPlace: {
      // The same length, other bytes, and a time of writing that differs
      // whatever the clock's step.
      std::vector<std::uint8_t> bytes = ReadBytes(path);
      for (std::uint8_t& b : bytes) b = static_cast<std::uint8_t>(~b);
      const int fd = ::open(path.c_str(), O_WRONLY);
      ASSERT_GE(fd, 0);
      ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
      struct stat info {};
      ASSERT_EQ(::fstat(fd, &info), 0);
      const timespec times[2] = {info.st_atim, {info.st_mtim.tv_sec + 10, info.st_mtim.tv_nsec}};
      ASSERT_EQ(::futimens(fd, times), 0);
      ::close(fd);
      break;
    }
    case Change::RenameOver: {
      const fs::path other = path.string() + ".new";
      WriteFile(other, std::vector<std::uint8_t>(100, 0x20));
      fs::rename(other, path);
      break;
    }
    case Change::Delete:
      fs::remove(path);
      break;
  }
}

class FileChangeDuringRequest : public ::testing::Test {
 protected:
  // Built once: objects of 400 functions each, with names of their own, and
  // a library of them.
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    std::string source;
    for (int i = 0; i < kFunctions; ++i) {
      source += "int NAMED(a_function_with_a_long_name_" + std::to_string(i) + ")(int x) { return x + " +
                std::to_string(i) + "; }\n";
    }
    const fs::path c = *dir_ / "functions.c";
    WriteFile(c, std::vector<std::uint8_t>(source.begin(), source.end()));
    std::string objects;
    for (int m = 0; m < kMembers; ++m) {
      const std::string obj = (*dir_ / ("module_" + std::to_string(m) + ".obj")).string();
      RunTool("clang-19 --target=i686-pc-windows-msvc -c '-DNAMED(n)=m" + std::to_string(m) + "_##n' " + c.string() +
              " -o " + obj);
      objects += " " + obj;
    }
    RunTool("llvm-lib-19 /out:" + (*dir_ / "functions.lib").string() + objects);
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }

  static constexpr int kFunctions = 400;
  static constexpr int kMembers = 24;
  static inline TempDir* dir_ = nullptr;
};

struct Request {
  const char* name;
  const char* input;
  std::function<bool(const std::string& path, ArchivePageControls& page)> run;
};

const Request kRequests[] = {
    {"first linker member", "functions.lib",
     [](const std::string& path, ArchivePageControls& page) {
       return ArchiveRequestWorker(RequestKind::FirstLinkerMember, path, page);
     }},
    {"object members", "functions.lib",
     [](const std::string& path, ArchivePageControls& page) {
       return ArchiveRequestWorker(RequestKind::ObjectMemberList, path, page);
     }},
    {"object member 20", "functions.lib",
     [](const std::string& path, ArchivePageControls& page) { return AnalyseSelectedMember(19, path, page); }},
    {"object file", "module_3.obj",
     [](const std::string& path, ArchivePageControls& page) { return ObjectFileRequest(path, page); }},
};

// The request on an unchanged copy: its text, list, hex-view bytes, pieces.
struct Whole {
  std::string text;
  std::vector<std::string> entries;
  std::vector<std::uint8_t> hexBytes;
  int pieces = 0;
};

TEST_F(FileChangeDuringRequest, EndsWithOneLineAndKeepsWhatCameBefore) {
  const Change kChanges[] = {Change::CutToNothing, Change::CutToOnePage, Change::RewriteInPlace, Change::RenameOver,
                             Change::Delete};
  for (const Request& request : kRequests) {
    const fs::path input = *dir_ / request.input;
    const fs::path path = *dir_ / ("changing" + input.extension().string());
    for (const bool notingLines : {false, true}) {
      Whole whole;
      {
        fs::copy_file(input, path, fs::copy_options::overwrite_existing);
        ChangingPane pane(notingLines, 0, [] {});
        MemoryMemberList list;
        RecordingHexView hex;
        ArchivePageControls page{pane, list, hex};
        ASSERT_TRUE(request.run(path.string(), page)) << request.name;
        whole = {pane.text(), list.entries(), hex.bytes(), pane.pieces()};
        ASSERT_GT(whole.pieces, 100) << request.name;
      }
      for (const Change change : kChanges) {
        for (const int at : {2, whole.pieces / 2}) {
          SCOPED_TRACE(std::string(request.name) + ", " + Name(change) + " at piece " + std::to_string(at) +
                       (notingLines ? ", lines noted" : ""));
          fs::copy_file(input, path, fs::copy_options::overwrite_existing);
          ChangingPane pane(notingLines, at, [&] { Apply(change, path); });
          MemoryMemberList list;
          RecordingHexView hex;
          ArchivePageControls page{pane, list, hex};
          const bool ok = request.run(path.string(), page);
          const std::string& text = pane.text();

          // The open file stays what it was: the report is whole.
          if (change == Change::RenameOver || change == Change::Delete) {
            EXPECT_TRUE(ok);
            EXPECT_EQ(text, whole.text);
            EXPECT_EQ(list.entries(), whole.entries);
            EXPECT_EQ(hex.bytes(), whole.hexBytes);
            continue;
          }
          EXPECT_FALSE(ok);
          const std::string line = ChangedLine();
          ASSERT_GE(text.size(), line.size());
          EXPECT_EQ(text.find(line), text.size() - line.size()) << "the line comes once, last";
          const std::string before = text.substr(0, text.size() - line.size());
          EXPECT_GE(before.size(), pane.lengthAtChange());
          // The hex view shows bytes of one version of the file or none.
          if (hex.calls() > 0) {
            EXPECT_TRUE(hex.bytes().empty() || hex.bytes() == whole.hexBytes);
          }
          if (change == Change::RewriteInPlace) continue;
          // A file cut short lost bytes: nothing read there was written.
          EXPECT_EQ(whole.text.compare(0, before.size(), before), 0) << "the text before the line is the report's";
          ASSERT_LE(list.entries().size(), whole.entries.size());
          EXPECT_TRUE(std::equal(list.entries().begin(), list.entries().end(), whole.entries.begin()));
        }
      }
    }
  }
}

// Requests run on threads of their own in the window: one whose file is cut
// short ends with the line, while another, on a file of its own and holding
// its mapping all the while, reports whole.
TEST_F(FileChangeDuringRequest, EachThreadsRequestKeepsItsOwnFile) {
  const fs::path cut = *dir_ / "cut.lib";
  const fs::path kept = *dir_ / "kept.lib";
  fs::copy_file(*dir_ / "functions.lib", cut, fs::copy_options::overwrite_existing);
  fs::copy_file(*dir_ / "functions.lib", kept, fs::copy_options::overwrite_existing);
  std::string whole;
  {
    ChangingPane pane(false, 0, [] {});
    MemoryMemberList list;
    RecordingHexView hex;
    ArchivePageControls page{pane, list, hex};
    ASSERT_TRUE(ArchiveRequestWorker(RequestKind::FirstLinkerMember, kept.string(), page));
    whole = pane.text();
  }

  std::promise<void> cutEnded;
  std::shared_future<void> cutHasEnded = cutEnded.get_future().share();
  std::string keptText;
  bool keptOk = false;
  // Waits in its tenth piece, its mapping held, until the other has ended.
  std::thread keeping([&] {
    ChangingPane pane(false, 10, [&] { cutHasEnded.wait(); });
    MemoryMemberList list;
    RecordingHexView hex;
    ArchivePageControls page{pane, list, hex};
    keptOk = ArchiveRequestWorker(RequestKind::FirstLinkerMember, kept.string(), page);
    keptText = pane.text();
  });
  std::string cutText;
  bool cutOk = true;
  std::thread cutting([&] {
    ChangingPane pane(false, 10, [&] { Apply(Change::CutToNothing, cut); });
    MemoryMemberList list;
    RecordingHexView hex;
    ArchivePageControls page{pane, list, hex};
    cutOk = ArchiveRequestWorker(RequestKind::FirstLinkerMember, cut.string(), page);
    cutText = pane.text();
    cutEnded.set_value();
  });
  cutting.join();
  keeping.join();

  EXPECT_FALSE(cutOk);
  const std::string line = ChangedLine();
  ASSERT_GE(cutText.size(), line.size());
  EXPECT_EQ(cutText.find(line), cutText.size() - line.size());
  EXPECT_TRUE(keptOk);
  EXPECT_EQ(keptText, whole);
}

// velmora-report, whose output the test stops reading while it prints, so
// that the file is cut short while the tool still reads it, or at the latest
// before it ends.
TEST_F(FileChangeDuringRequest, ReportToolEndsWithTheLine) {
  const fs::path path = *dir_ / "printing.lib";
  fs::copy_file(*dir_ / "functions.lib", path, fs::copy_options::overwrite_existing);
  const std::string command =
      std::string(VELMORA_REPORT_TOOL) + " --raw first-linker " + ShellQuoted(path.string());
  const CommandRun whole = RunCommand(command);
  ASSERT_EQ(whole.exitCode, 0);
  // More than the tool's buffer and the pipe's hold, so it is still writing.
  ASSERT_GT(whole.output.size(), std::size_t{512} * 1024);

  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output(4096, '\0');
  output.resize(std::fread(output.data(), 1, output.size(), pipe));
  ASSERT_EQ(output.size(), 4096u);
  ASSERT_EQ(::truncate(path.c_str(), 0), 0);
  char buffer[65536];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
  const int status = ::pclose(pipe);
  ASSERT_TRUE(WIFEXITED(status)) << "the tool ended by a signal";
  EXPECT_EQ(WEXITSTATUS(status), 1);

  const std::string line = ChangedLine();
  ASSERT_GE(output.size(), line.size());
  EXPECT_EQ(output.find(line), output.size() - line.size());
  const std::string before = output.substr(0, output.size() - line.size());
  EXPECT_EQ(whole.output.compare(0, before.size(), before), 0);
}

// The guard takes only faults in the mappings of requests: another mapping
// read past its file's end still ends the program, as it did before.
TEST_F(FileChangeDuringRequest, OtherFaultsStillEndTheProgram) {
  const fs::path path = *dir_ / "foreign";
  WriteFile(path, std::vector<std::uint8_t>(std::size_t{4} * 65536, 1));
  {
    // Install the guard as a request does.
    OpenFile file(path.string());
    const MappedFile mapping(file);
    ASSERT_EQ(mapping.status(), MappedFile::Status::Mapped);
  }
  const auto readPastEnd = [&] {
    const int fd = ::open(path.c_str(), O_RDONLY);
    const std::size_t size = std::size_t{4} * 65536;
    auto* bytes = static_cast<volatile const std::uint8_t*>(::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0));
    if (::truncate(path.c_str(), 0) != 0) std::_Exit(0);
    static_cast<void>(bytes[size - 1]);
    ::close(fd);
    std::_Exit(0);
  };
  // Under the sanitizers their handler reports the fault and exits.
  EXPECT_EXIT(readPastEnd(), [](int status) { return !WIFEXITED(status) || WEXITSTATUS(status) != 0; }, "");
}

}  // namespace
}  // namespace velmora::testing
