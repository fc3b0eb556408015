// The growing array's contract: what it holds survives every growth, a
// pushed item may be one of its own, and the large mappings arrays give back
// are kept, up to a bound, for the next array that grows, largest first.
#include <sys/mman.h>
#include <unistd.h>

#include <QTest>
#include <cstdint>
#include <memory>
#include <vector>

#include "pane/growing_array.h"
#include "qt_test_program.h"

using namespace velmora;

namespace {

constexpr std::size_t kMiB = std::size_t{1} << 20;

// Whether the page at `address` is mapped in this process.
bool Mapped(const void* address) {
  const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  const auto start = reinterpret_cast<std::uintptr_t>(address) & ~(page - 1);
  unsigned char resident = 0;
  return ::mincore(reinterpret_cast<void*>(start), page, &resident) == 0;
}

// An array of `bytes` bytes, each the low byte of its offset.
std::unique_ptr<GrowingArray<char>> Filled(std::size_t bytes) {
  auto array = std::make_unique<GrowingArray<char>>();
  std::vector<char> chunk(kMiB);
  for (std::size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<char>(i);
  for (std::size_t done = 0; done < bytes; done += chunk.size()) {
    array->Append(chunk.data(), std::min(chunk.size(), bytes - done));
  }
  return array;
}

}  // namespace

class GrowingArrayTest : public QObject {
  Q_OBJECT

 private slots:
  // First, while no array has given a mapping back yet.
  void aLargeMappingGivenBackServesTheNextArrayThatGrows();
  // While the spares are those of the test before: a few MiB.
  void clearKeepsASmallMappingAndGivesALargeOneBack();
  void arraysGrowingAsTheLastOnesDidAreNeverMoved();
  void atMostEightMappingsAreKept();
  void growingKeepsEveryItemAndAPushedItemOfItsOwn();
  void replaceMovesTheTailAndKeepsTheHead();
};

void GrowingArrayTest::aLargeMappingGivenBackServesTheNextArrayThatGrows() {
  auto first = Filled(3 * kMiB);
  const char* const place = first->data();
  first.reset();
  QVERIFY(Mapped(place));  // kept, not unmapped
  const auto second = Filled(3 * kMiB);
  QCOMPARE(static_cast<const void*>(second->data()), static_cast<const void*>(place));
  // What the second array holds is its own, not what the first left there.
  QCOMPARE(second->size(), 3 * kMiB);
  for (std::size_t i = 0; i < second->size(); i += 4099) QCOMPARE((*second)[i], static_cast<char>(i));
}

void GrowingArrayTest::arraysGrowingAsTheLastOnesDidAreNeverMoved() {
  // A report like the last one: its text, line links and line starts grow
  // side by side, and each takes, once past its small mapping, a spare that
  // holds all it grows to, so none is copied or faulted in again.
  const std::size_t sizes[] = {24 * kMiB, 20 * kMiB, 3 * kMiB};
  std::vector<std::unique_ptr<GrowingArray<char>>> arrays;
  for (const std::size_t size : sizes) arrays.push_back(Filled(size));
  arrays.clear();
  for (std::size_t i = 0; i < std::size(sizes); ++i) arrays.push_back(std::make_unique<GrowingArray<char>>());
  std::vector<const char*> places(std::size(sizes), nullptr);
  const std::vector<char> chunk(kMiB / 4, 'x');
  for (std::size_t done = 0; done < sizes[0]; done += chunk.size()) {
    for (std::size_t i = 0; i < std::size(sizes); ++i) {
      if (done >= sizes[i]) continue;
      arrays[i]->Append(chunk.data(), chunk.size());
      if (arrays[i]->size() == chunk.size()) continue;  // still in its small mapping
      if (!places[i]) places[i] = arrays[i]->data();
      QCOMPARE(static_cast<const void*>(arrays[i]->data()), static_cast<const void*>(places[i]));
    }
  }
}

void GrowingArrayTest::clearKeepsASmallMappingAndGivesALargeOneBack() {
  QVERIFY(!ReleasedOnClear(4 * kMiB));
  QVERIFY(ReleasedOnClear(4 * kMiB + 1));

  const auto small = Filled(3 * kMiB);  // in a mapping of 4 MiB
  const char* const kept = small->data();
  small->Clear();
  QVERIFY(small->empty());
  const char byte = 'k';
  small->PushBack(byte);
  QCOMPARE(static_cast<const void*>(small->data()), static_cast<const void*>(kept));

  const auto large = Filled(5 * kMiB);  // in a mapping of 8 MiB
  const char* const given = large->data();
  large->Clear();
  QVERIFY(large->empty());
  QCOMPARE(static_cast<const void*>(large->data()), nullptr);
  // The next array that needs that much takes the mapping given back.
  const auto next = Filled(5 * kMiB);
  QCOMPARE(static_cast<const void*>(next->data()), static_cast<const void*>(given));
}

void GrowingArrayTest::atMostEightMappingsAreKept() {
  std::vector<std::unique_ptr<GrowingArray<char>>> arrays;
  for (int i = 0; i < 12; ++i) arrays.push_back(Filled(3 * kMiB));
  std::vector<const char*> places;
  for (const auto& array : arrays) places.push_back(array->data());
  arrays.clear();
  int stillMapped = 0;
  for (const char* place : places) stillMapped += Mapped(place);
  QVERIFY2(stillMapped <= 8, qPrintable(QString::number(stillMapped)));
  QVERIFY(stillMapped > 0);
}

void GrowingArrayTest::growingKeepsEveryItemAndAPushedItemOfItsOwn() {
  // Items of 8 bytes: the array grows from its first small mapping into huge
  // pages that are copied, then into ones that are moved, pushing an item of
  // its own each time, also when the push makes it grow.
  GrowingArray<std::uint64_t> array;
  const std::uint64_t first = 7;
  array.PushBack(first);
  constexpr std::size_t kItems = 3 * kMiB / sizeof(std::uint64_t) * 2;
  while (array.size() < kItems) array.PushBack(array[array.size() / 2] + 1);
  std::vector<std::uint64_t> expected{first};
  while (expected.size() < kItems) expected.push_back(expected[expected.size() / 2] + 1);
  QVERIFY(std::equal(array.begin(), array.end(), expected.begin(), expected.end()));
}

void GrowingArrayTest::replaceMovesTheTailAndKeepsTheHead() {
  GrowingArray<int> array;
  const int items[] = {1, 2, 3, 4, 5};
  array.Append(items, 5);
  const int added[] = {8, 9, 10};
  array.Replace(1, 2, added, 3);  // 1 [2 3] 4 5 -> 1 8 9 10 4 5
  QCOMPARE(std::vector<int>(array.begin(), array.end()), (std::vector<int>{1, 8, 9, 10, 4, 5}));
  array.Replace(0, 4, nullptr, 0);
  QCOMPARE(std::vector<int>(array.begin(), array.end()), (std::vector<int>{4, 5}));
}

VELMORA_QT_TEST(GrowingArrayTest)
#include "growing_array_test.moc"
