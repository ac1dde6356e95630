// The results log's storage: values survive every growth (the pages move, they are not copied
// by hand), the room at least doubles, Release gives everything back and the array is usable
// again, and a request the address space cannot hold fails cleanly.
#include <QTest>
#include <cstdint>
#include <limits>
#include <new>
#include <vector>

#include "ui/paged_array.h"

using quorbin::ui::detail::PagedArray;

class PagedArrayTest : public QObject {
  Q_OBJECT

 private slots:
  void GrowthKeepsEveryValue_data();
  void GrowthKeepsEveryValue();
  void RoomAtLeastDoubles();
  void ReleaseEmptiesAndAllowsReuse();
  void ImpossibleRoomThrows();
};

void PagedArrayTest::GrowthKeepsEveryValue_data() {
  QTest::addColumn<int>("chunk");
  QTest::addColumn<int>("total");
  // One value at a time across several growths; chunks that straddle a growth; one chunk far
  // beyond the first mapping.
  QTest::newRow("single values") << 1 << 300'000;
  QTest::newRow("odd chunks") << 4099 << 250'000;
  QTest::newRow("one big chunk") << 1'000'000 << 1'000'000;
}

void PagedArrayTest::GrowthKeepsEveryValue() {
  QFETCH(int, chunk);
  QFETCH(int, total);
  PagedArray<std::uint32_t> array;
  std::vector<std::uint32_t> values(static_cast<std::size_t>(chunk));
  std::uint32_t next = 0;
  while (next < static_cast<std::uint32_t>(total)) {
    for (auto& value : values) value = next++ * 2654435761u;
    if (chunk == 1) {
      array.PushBack(values[0]);
    } else {
      array.Append(values.data(), values.size());
    }
  }
  QCOMPARE(array.size(), static_cast<std::size_t>(next));
  for (std::uint32_t i = 0; i < next; ++i) {
    if (array[i] != i * 2654435761u) QFAIL(qPrintable(QStringLiteral("value %1 lost").arg(i)));
  }
}

void PagedArrayTest::RoomAtLeastDoubles() {
  PagedArray<char> array;
  QCOMPARE(array.capacity(), std::size_t{0});
  array.PushBack('x');
  std::size_t room = array.capacity();
  QVERIFY(room >= PagedArray<char>::kMinimumMapping);
  for (int growth = 0; growth < 4; ++growth) {
    const std::vector<char> fill(room - array.size() + 1, 'y');
    array.Append(fill.data(), fill.size());
    QVERIFY2(array.capacity() >= 2 * room, qPrintable(QString::number(array.capacity())));
    room = array.capacity();
  }
  QCOMPARE(array[0], 'x');
}

void PagedArrayTest::ReleaseEmptiesAndAllowsReuse() {
  PagedArray<char> array;
  const std::vector<char> text(200'000, 'a');
  array.Append(text.data(), text.size());
  array.Release();
  QVERIFY(array.empty());
  QCOMPARE(array.capacity(), std::size_t{0});
  QVERIFY(array.data() == nullptr);
  array.Append("bc", 2);
  QCOMPARE(array.size(), std::size_t{2});
  QCOMPARE(array[1], 'c');
}

void PagedArrayTest::ImpossibleRoomThrows() {
  PagedArray<std::uint32_t> array;
  array.PushBack(7);
  QVERIFY_THROWS_EXCEPTION(std::bad_alloc,
                           array.Reserve(std::numeric_limits<std::size_t>::max() / 4));
  QCOMPARE(array.size(), std::size_t{1});  // the values it had are still there
  QCOMPARE(array[0], 7u);
}

QTEST_GUILESS_MAIN(PagedArrayTest)
#include "paged_array_test.moc"
