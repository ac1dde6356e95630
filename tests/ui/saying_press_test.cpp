// A press on the credit panel (StaticText5) against the live window: Shift steps forward,
// Ctrl steps back, anything else draws a saying; the activation set-up starts the list again;
// a click on the picture brings the credit line back. Presses go through Qt's event delivery.
#include <QPlainTextEdit>
#include <QSet>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QWindow>
#include <algorithm>
#include <cstdint>
#include <iterator>

#include "ui/main_form.h"
#include "ui/picture_box.h"
#include "ui/static_text.h"

using quorbin::ui::TMainForm;

class SayingPressTest : public QObject {
  Q_OBJECT

 private slots:
  void PressCases_data();
  void PressCases();
  void HintUntilTheFirstPress();
  void PictureBringsTheCreditBack_data();
  void PictureBringsTheCreditBack();
  void ActivationStartsTheListAgain_data();
  void ActivationStartsTheListAgain();
  void DrawFollowsTheActivationSeed();
  void DrawReachesEverySaying();
};

namespace {

constexpr int kLast = 302;
constexpr int kDrawn = -1;  // expected index of a press that draws
constexpr std::uint32_t kSeed = 45'296'789;  // 12:34:56.789 UTC
const QString kHint = QStringLiteral("Если скучно - жми сюда :-)");

// A window with a fixed draw seed and error boxes counted instead of shown.
struct Window {
  explicit Window(std::uint32_t seed = kSeed) : form(Options(seed, &errors)) {}
  static TMainForm::Options Options(std::uint32_t seed, int* errors) {
    TMainForm::Options options;
    options.utc_ms_of_day = [seed] { return seed; };
    options.report_error = [errors](const QString&) { ++*errors; };
    return options;
  }
  int errors = 0;
  TMainForm form;
};

// Shows the window and waits for its activation set-up, so that no later one lands mid-test.
bool Open(TMainForm& form) {
  form.show();
  form.activateWindow();
  if (!QTest::qWaitForWindowActive(&form)) return false;
  return QTest::qWaitFor([&] { return form.Activations() == 1; });
}

QStringList Sayings(const TMainForm& form) {
  QStringList lines;
  for (QTextBlock b = form.Memo1->document()->begin(); b.isValid(); b = b.next()) lines << b.text();
  return lines;
}

struct Press {
  Qt::MouseButton button = Qt::LeftButton;
  Qt::KeyboardModifiers keys;
  bool twice = false;  // a double-click
};

// One press (and its release) on the panel; a double-click as the system makes one, through
// the window: press, release, press, release in quick succession.
void Do(TMainForm& form, const Press& press) {
  if (!press.twice) {
    QTest::mousePress(form.StaticText5, press.button, press.keys);
    QTest::mouseRelease(form.StaticText5, press.button, press.keys);
    return;
  }
  const QPoint at = form.StaticText5->mapTo(&form, form.StaticText5->rect().center());
  QTest::mouseDClick(form.windowHandle(), press.button, press.keys, at);
}

void Repeat(TMainForm& form, int times, Qt::KeyboardModifiers keys) {
  for (int i = 0; i < times; ++i) Do(form, {Qt::LeftButton, keys});
}

constexpr Qt::KeyboardModifiers kNone = Qt::NoModifier;
constexpr Qt::KeyboardModifiers kShift = Qt::ShiftModifier;
constexpr Qt::KeyboardModifiers kCtrl = Qt::ControlModifier;
constexpr Qt::KeyboardModifiers kAlt = Qt::AltModifier;

struct PressCase {
  const char* name;
  int shift_before;  // Shift presses to get somewhere first
  int ctrl_before;   // then Ctrl presses
  Press press;
  int expected;      // the saying shown, or kDrawn
};

const PressCase kPressCases[] = {
    {"Shift first", 0, 0, {Qt::LeftButton, kShift}, 1},
    {"Ctrl first", 0, 0, {Qt::LeftButton, kCtrl}, 0},
    {"Ctrl at the first stays", 1, 1, {Qt::LeftButton, kCtrl}, 0},
    {"Ctrl steps back", 3, 0, {Qt::LeftButton, kCtrl}, 2},
    {"Shift at the last stays", kLast, 0, {Qt::LeftButton, kShift}, kLast},
    {"Ctrl from the last", kLast + 1, 0, {Qt::LeftButton, kCtrl}, kLast - 1},
    {"Shift+Ctrl steps forward", 1, 0, {Qt::LeftButton, kShift | kCtrl}, 2},
    {"Shift+Ctrl at the last stays", kLast, 0, {Qt::LeftButton, kShift | kCtrl}, kLast},
    {"Shift+Alt steps forward", 0, 0, {Qt::LeftButton, kShift | kAlt}, 1},
    {"Ctrl+Alt steps back", 2, 0, {Qt::LeftButton, kCtrl | kAlt}, 1},
    {"right Shift", 0, 0, {Qt::RightButton, kShift}, 1},
    {"middle Shift", 0, 0, {Qt::MiddleButton, kShift}, 1},
    {"right Ctrl", 2, 0, {Qt::RightButton, kCtrl}, 1},
    {"middle Ctrl", 2, 0, {Qt::MiddleButton, kCtrl}, 1},
    {"no key draws", 0, 0, {Qt::LeftButton, kNone}, kDrawn},
    {"Alt draws", 5, 0, {Qt::LeftButton, kAlt}, kDrawn},
    {"Meta draws", 0, 0, {Qt::LeftButton, Qt::MetaModifier}, kDrawn},
    {"right no key draws", 0, 0, {Qt::RightButton, kNone}, kDrawn},
    {"middle Alt draws", 0, 0, {Qt::MiddleButton, kAlt}, kDrawn},
    {"Shift double-click steps two", 0, 0, {Qt::LeftButton, kShift, true}, 2},
    {"Shift double-click before the last", kLast - 1, 0, {Qt::LeftButton, kShift, true}, kLast},
    {"Ctrl double-click steps two back", 5, 0, {Qt::LeftButton, kCtrl, true}, 3},
    {"Ctrl double-click at the second", 1, 0, {Qt::LeftButton, kCtrl, true}, 0},
    {"right Shift double-click", 0, 0, {Qt::RightButton, kShift, true}, 2},
};

}  // namespace

void SayingPressTest::PressCases_data() {
  QTest::addColumn<int>("row");
  for (int i = 0; i < static_cast<int>(std::size(kPressCases)); ++i) {
    QTest::newRow(kPressCases[i].name) << i;
  }
}

void SayingPressTest::PressCases() {
  QFETCH(int, row);
  const PressCase& c = kPressCases[row];
  Window window;
  TMainForm& form = window.form;
  QVERIFY(Open(form));
  const QStringList sayings = Sayings(form);
  QCOMPARE(sayings.size(), kLast + 1);

  Repeat(form, c.shift_before, kShift);
  Repeat(form, c.ctrl_before, kCtrl);
  Do(form, c.press);

  const int shown = form.SayingIndex();
  if (c.expected == kDrawn) {
    QVERIFY2(shown >= 0 && shown <= kLast, qPrintable(QString::number(shown)));
  } else {
    QCOMPARE(shown, c.expected);
  }
  QCOMPARE(form.StaticText5->text(), sayings[shown]);
  QCOMPARE(form.StaticText5->toolTip(), QString());
  QCOMPARE(form.Activations(), 1);  // no activation set-up came in between
}

void SayingPressTest::HintUntilTheFirstPress() {
  Window window;
  TMainForm& form = window.form;
  QVERIFY(Open(form));
  const QString credit = form.StaticText5->text();
  QVERIFY(!Sayings(form).contains(credit));
  QCOMPARE(form.StaticText5->toolTip(), kHint);
  QTest::mouseClick(form.Image1, Qt::LeftButton);  // the picture leaves the hint alone
  QCOMPARE(form.StaticText5->toolTip(), kHint);
  QCOMPARE(form.StaticText5->text(), credit);

  Do(form, {Qt::LeftButton, kCtrl});  // stays at the first saying; the hint goes all the same
  QCOMPARE(form.SayingIndex(), 0);
  QCOMPARE(form.StaticText5->toolTip(), QString());
  QTest::mouseClick(form.Image1, Qt::LeftButton);
  QCOMPARE(form.StaticText5->text(), credit);
  QCOMPARE(form.StaticText5->toolTip(), QString());
  form.FormActivate();  // nor does the activation set-up bring it back
  QCOMPARE(form.StaticText5->toolTip(), QString());
}

void SayingPressTest::PictureBringsTheCreditBack_data() {
  QTest::addColumn<int>("shift_before");
  QTest::addColumn<bool>("draw_before");
  QTest::addColumn<int>("next_keys");  // Qt::KeyboardModifiers
  QTest::addColumn<int>("next_step");  // from the saying chosen last
  QTest::newRow("Shift after four Shift") << 4 << false << int(kShift) << 1;
  QTest::newRow("Ctrl after four Shift") << 4 << false << int(kCtrl) << -1;
  QTest::newRow("Shift after a draw") << 0 << true << int(kShift) << 1;
  QTest::newRow("Shift at the last") << kLast << false << int(kShift) << 0;
}

void SayingPressTest::PictureBringsTheCreditBack() {
  QFETCH(int, shift_before);
  QFETCH(bool, draw_before);
  QFETCH(int, next_keys);
  QFETCH(int, next_step);
  Window window;
  TMainForm& form = window.form;
  QVERIFY(Open(form));
  const QStringList sayings = Sayings(form);
  const QString credit = form.StaticText5->text();

  Repeat(form, shift_before, kShift);
  if (draw_before) Do(form, {Qt::LeftButton, kNone});
  const int chosen = form.SayingIndex();
  QCOMPARE(form.StaticText5->text(), sayings[chosen]);

  QTest::mouseClick(form.Image1, Qt::LeftButton);
  QCOMPARE(form.StaticText5->text(), credit);
  QCOMPARE(form.SayingIndex(), chosen);

  Do(form, {Qt::LeftButton, Qt::KeyboardModifiers(next_keys)});
  const int expected = std::clamp(chosen + next_step, 0, kLast);
  QCOMPARE(form.SayingIndex(), expected);
  QCOMPARE(form.StaticText5->text(), sayings[expected]);
}

void SayingPressTest::ActivationStartsTheListAgain_data() {
  QTest::addColumn<int>("shift_before");
  QTest::addColumn<bool>("draw_before");
  QTest::addColumn<int>("next_keys");
  QTest::addColumn<int>("expected");
  QTest::newRow("Shift after seven Shift") << 7 << false << int(kShift) << 1;
  QTest::newRow("Ctrl after seven Shift") << 7 << false << int(kCtrl) << 0;
  QTest::newRow("Shift after a draw") << 0 << true << int(kShift) << 1;
  QTest::newRow("Ctrl from the last") << kLast << false << int(kCtrl) << 0;
  QTest::newRow("Shift from the last") << kLast << false << int(kShift) << 1;
}

void SayingPressTest::ActivationStartsTheListAgain() {
  QFETCH(int, shift_before);
  QFETCH(bool, draw_before);
  QFETCH(int, next_keys);
  QFETCH(int, expected);
  Window window;
  TMainForm& form = window.form;
  QVERIFY(Open(form));
  const QStringList sayings = Sayings(form);

  Repeat(form, shift_before, kShift);
  if (draw_before) {
    // Draw until the draw lands away from the first saying, so the reset is visible.
    for (int i = 0; i < 50 && form.SayingIndex() == 0; ++i) Do(form, {Qt::LeftButton, kNone});
  }
  QVERIFY(form.SayingIndex() != 0);
  form.FormActivate();
  Do(form, {Qt::LeftButton, Qt::KeyboardModifiers(next_keys)});
  QCOMPARE(form.SayingIndex(), expected);
  QCOMPARE(form.StaticText5->text(), sayings[expected]);
}

void SayingPressTest::DrawFollowsTheActivationSeed() {
  auto draws = [](TMainForm& form, int count) {
    QList<int> shown;
    for (int i = 0; i < count; ++i) {
      Do(form, {Qt::LeftButton, kNone});
      shown << form.SayingIndex();
    }
    return shown;
  };
  constexpr int kDraws = 40;
  Window first;
  QVERIFY(Open(first.form));
  first.form.FormActivate();
  const QList<int> sequence = draws(first.form, kDraws);
  QVERIFY(QSet<int>(sequence.begin(), sequence.end()).size() > 1);

  // The activation set-up seeds the draw again: the same sayings come in the same order.
  first.form.FormActivate();
  QCOMPARE(draws(first.form, kDraws), sequence);
  // Another window with the same time of day draws the same; another time, other sayings.
  Window same(kSeed);
  QVERIFY(Open(same.form));
  QCOMPARE(draws(same.form, kDraws), sequence);
  first.form.close();
  same.form.close();
  Window other(kSeed + 1);
  QVERIFY(Open(other.form));
  QVERIFY(draws(other.form, kDraws) != sequence);
}

void SayingPressTest::DrawReachesEverySaying() {
  constexpr int kPresses = 20'000;
  Window window;
  TMainForm& form = window.form;
  QVERIFY(Open(form));
  form.FormActivate();
  const QStringList sayings = Sayings(form);
  QList<int> times(sayings.size(), 0);
  for (int i = 0; i < kPresses; ++i) {
    Do(form, {Qt::LeftButton, kNone});
    const int shown = form.SayingIndex();
    QVERIFY2(shown >= 0 && shown <= kLast, qPrintable(QString::number(shown)));
    ++times[shown];
  }
  QCOMPARE(form.StaticText5->text(), sayings[form.SayingIndex()]);
  for (int i = 0; i <= kLast; ++i) {
    QVERIFY2(times[i] > 0, qPrintable(QStringLiteral("saying %1 never drawn").arg(i)));
  }
}

QTEST_MAIN(SayingPressTest)
#include "saying_press_test.moc"
