// The binding against whichever libOrnaskin.so sits where the program looks:
// the project's own beside the program or in its private folder, none at
// all, or a stand-in that lacks an entry. The library is loaded once per
// process, so each offer is a copy of this program in a folder of its own,
// told by ORNASKIN_OFFERED which one it runs with. LD_LIBRARY_PATH names the
// real library's folder throughout, and must make no difference.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QWidget>
#include <cstdlib>
#include <string_view>
#include <thread>

#include "archive/archive_request.h"
#include "core/memory_page.h"
#include "core/report.h"
#include "archive_writer.h"
#include "uikit/uikit_binding.h"

namespace velmora::testing {
namespace {

constexpr std::int32_t kHexViewControl = 1001;

struct LibraryOffer {
  std::string_view name;
  std::int32_t load;       // the first Load
  std::int32_t loadAgain;  // a second Load on the same binding
  std::int32_t attach;     // Attach(page, 1001)
  std::int32_t setData;
  bool gridShown;  // the library's grid took the control's place
  std::string_view failure;  // how the binding's LoadFailure() begins or ends
};

constexpr LibraryOffer kOffers[] = {
    {"real", 1, 1, 1, 1, true, ""},
    {"private", 1, 1, 1, 1, true, ""},
    // Load keeps trying, since nothing marks the binding as loaded.
    {"none", 0, 0, 0, 0, false, "找不到 libOrnaskin.so（已查找 "},
    // The stand-in's ORNA_Init gives 2, so the second Load's 1 shows it was
    // not called again; its Attach gives the id back.
    {"no-set-data", 2, 1, kHexViewControl, 0, false, "/no-set-data/libOrnaskin.so 缺少入口 BYTEGRID_SetData"},
    // Without ORNA_Init the entries the stand-in does have stay unused.
    {"no-init", 0, 0, 0, 0, false, "/no-init/libOrnaskin.so 缺少入口 ORNA_Init"},
};

const LibraryOffer* OfferedLibrary() {
  const char* name = std::getenv("ORNASKIN_OFFERED");
  for (const LibraryOffer& offer : kOffers) {
    if (name != nullptr && offer.name == name) return &offer;
  }
  return nullptr;
}

// The library's grid among the page's children; it has no header here, so
// it is known by its class name and read through Qt's meta-object system.
QWidget* FindGrid(const QWidget& page) {
  for (QWidget* child : page.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    if (std::string_view(child->metaObject()->className()) == "ornaskin::ByteGrid") return child;
  }
  return nullptr;
}

QString GridRow(QWidget* grid, int row) {
  QString text;
  QMetaObject::invokeMethod(grid, "RowText", Q_RETURN_ARG(QString, text), Q_ARG(int, row));
  return text;
}

class UiKitBindingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    offer_ = OfferedLibrary();
    ASSERT_NE(offer_, nullptr) << "ORNASKIN_OFFERED names none of the offers";
    control_ = new QLineEdit(&page_);
    control_->setObjectName(QString::number(kHexViewControl));
    control_->setGeometry(12, 80, 500, 300);
  }

  const LibraryOffer* offer_ = nullptr;
  UiKitBinding binding_;
  QWidget mainWindow_;
  QWidget page_;
  QLineEdit* control_ = nullptr;
};

TEST_F(UiKitBindingTest, LoadGivesTheLibrarysResultAndCallsItOnce) {
  EXPECT_EQ(binding_.LoadFailure(), "");
  EXPECT_EQ(binding_.Load(&mainWindow_), offer_->load);
  const std::string failure = binding_.LoadFailure();
  EXPECT_EQ(binding_.Load(&mainWindow_), offer_->loadAgain);
  EXPECT_EQ(binding_.LoadFailure(), failure);
  if (offer_->failure.empty()) {
    EXPECT_EQ(failure, "");
  } else {
    EXPECT_TRUE(failure.starts_with(offer_->failure) || failure.ends_with(offer_->failure)) << failure;
  }
}

// Where the program's folder is unknown, nothing is looked for at all, not
// even by the bare name that LD_LIBRARY_PATH would answer.
TEST_F(UiKitBindingTest, NothingIsLoadedFromAnUnknownFolder) {
  UiKitBinding unplaced{std::filesystem::path()};
  EXPECT_EQ(unplaced.Load(&mainWindow_), 0);
  EXPECT_EQ(unplaced.LoadFailure(), "找不到 libOrnaskin.so");
  UiKitBinding relative{std::filesystem::path("bin")};
  EXPECT_EQ(relative.Load(&mainWindow_), 0);
}

TEST_F(UiKitBindingTest, ReportIsWrittenWhileTheHexViewShowsItsBytesWhereThereIsOne) {
  binding_.Load(&mainWindow_);
  EXPECT_EQ(binding_.Attach(&page_, kHexViewControl), offer_->attach);
  QWidget* grid = FindGrid(page_);
  ASSERT_EQ(grid != nullptr, offer_->gridShown);
  EXPECT_EQ(control_->isHidden(), offer_->gridShown);
  if (grid != nullptr) {
    EXPECT_EQ(grid->geometry(), control_->geometry());
    EXPECT_FALSE(grid->isHidden());
  }

  const std::vector<std::uint8_t> archive =
      WriteWindowsArchive({{"a.obj", std::vector<std::uint8_t>(40, 0xCC)}}, {{"_main", 0}});
  const ByteView bytes(archive.data(), archive.size());
  const auto firstLinker = static_cast<std::int32_t>(RequestKind::FirstLinkerMember);

  // What the request writes and hands over with no library involved.
  MemoryPane expectedPane;
  MemoryMemberList expectedList;
  RecordingHexView expectedView;
  ArchivePage expectedPage{expectedPane, expectedList, expectedView};
  Report expectedReport(expectedPage);
  ReportArchive(firstLinker, bytes, expectedReport);
  ASSERT_GT(expectedView.count(), 60u);

  // The same request on a worker, as the window program runs it.
  MemoryPane pane;
  MemoryMemberList list;
  UiKitHexView hexView(binding_);
  ArchivePage page{pane, list, hexView};
  std::thread worker([&] {
    Report report(page);
    ReportArchive(firstLinker, bytes, report);
  });
  worker.join();
  EXPECT_EQ(pane.text(), expectedPane.text());

  QCoreApplication::processEvents();
  if (grid != nullptr) {
    EXPECT_EQ(grid->property("byteCount").toLongLong(), expectedView.count());
    // The first linker member's header begins with its name "/".
    EXPECT_TRUE(GridRow(grid, 0).startsWith("00000000  2F 20 20 ")) << GridRow(grid, 0).toStdString();
  }
  EXPECT_EQ(binding_.SetData(expectedView.bytes().data(), expectedView.count()), offer_->setData);
}

}  // namespace
}  // namespace velmora::testing
