// The kilobytes readout during a large file: twice a second at most, what has been read so far,
// never below what the engine's own refresh shows, and nothing once the run is over.
#include "ui/run_progress_view.h"

#include <QLabel>
#include <QTest>

namespace quorbin::ui {

class RunProgressViewTest : public QObject {
  Q_OBJECT

 private slots:
  void TheReadoutMovesTwiceASecondAndNeverBack() {
    RunProgress progress;
    QLabel kilobytes(QStringLiteral("7,777"));  // the last run's figure
    std::int64_t now = 0;
    RunProgressView view(progress, &kilobytes, ",", nullptr, [&] { return now; });

    view.Update();
    QCOMPARE(kilobytes.text(), QStringLiteral("7,777"));  // no run: untouched

    progress.Begin(0, false);
    view.Update();
    progress.Read(100 * 1024);
    now = 300;
    view.Update();
    QCOMPARE(kilobytes.text(), QStringLiteral("7,777"));  // not yet half a second
    now = 500;
    view.Update();
    QCOMPARE(kilobytes.text(), QStringLiteral("100"));  // this run's, though below the last run's

    progress.Read(1900 * 1024 + 512);
    now = 800;
    view.Update();
    QCOMPARE(kilobytes.text(), QStringLiteral("100"));
    now = 1000;
    view.Update();
    QCOMPARE(kilobytes.text(), QStringLiteral("2,000"));

    kilobytes.setText(QStringLiteral("2,500"));  // the engine's refresh at a file's end
    now = 1500;
    view.Update();
    QCOMPARE(kilobytes.text(), QStringLiteral("2,500"));

    progress.RunEnded();
    progress.Read(10'000 * 1024);
    now = 3000;
    view.Update();
    QCOMPARE(kilobytes.text(), QStringLiteral("2,500"));
  }
};

}  // namespace quorbin::ui

QTEST_MAIN(quorbin::ui::RunProgressViewTest)
#include "run_progress_view_test.moc"
