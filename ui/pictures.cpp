// Every picture is painted here with QPainter the first time it is asked for, then kept for the
// life of the process. The caches are deliberately never freed: they must outlive every window,
// and freeing pixmaps after the application object is gone is not safe.
//
// Each drawing is made on its own grid of logical pixels and can be painted at any scale, so that
// on a screen with a device pixel ratio above 1 (QT_SCALE_FACTOR, a high-density display) it is
// drawn afresh at the screen's pixels instead of being enlarged and blurred. The icons do that
// through DrawnIconEngine, which draws for whatever size and ratio a button asks.
#include "ui/pictures.h"

#include <QConicalGradient>
#include <QIconEngine>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>
#include <QRadialGradient>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <map>
#include <utility>

#include "ui/drive_table.h"

namespace quorbin::ui {

namespace {

QImage Canvas(int width, int height) {
  QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  return image;
}

// A canvas for a drawing of `width` x `height` logical pixels at `scale` device pixels each, and a
// painter on it that takes logical coordinates.
struct ScaledCanvas {
  ScaledCanvas(int width, int height, qreal scale)
      : image(Canvas(static_cast<int>(std::ceil(width * scale - 0.01)),
                     static_cast<int>(std::ceil(height * scale - 0.01)))),
        painter(&image) {
    painter.scale(scale, scale);
  }
  QImage image;
  QPainter painter;
};

// Fills every covered pixel of `shape` with `color`, keeping only coverage above `threshold`
// (so that the grey copies have crisp edges, as a disabled glyph should).
QImage Silhouette(const QImage& shape, QColor color, int threshold) {
  QImage out = Canvas(shape.width(), shape.height());
  const QImage source = shape.convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < source.height(); ++y) {
    const QRgb* in = reinterpret_cast<const QRgb*>(source.constScanLine(y));
    QRgb* row = reinterpret_cast<QRgb*>(out.scanLine(y));
    for (int x = 0; x < source.width(); ++x) {
      if (qAlpha(in[x]) > threshold) row[x] = color.rgba();
    }
  }
  return out;
}

// The disabled look: the glyph's shape in dark grey over a white copy one logical pixel lower
// right (`scale` device pixels).
QImage Embossed(const QImage& glyph, qreal scale) {
  constexpr int kThreshold = 110;
  const int shift = std::max(1, qRound(scale));
  QImage out = Canvas(glyph.width(), glyph.height());
  QPainter painter(&out);
  painter.drawImage(shift, shift, Silhouette(glyph, QColor(0xFF, 0xFF, 0xFF), kThreshold));
  painter.drawImage(0, 0, Silhouette(glyph, QColor(0x80, 0x80, 0x80), kThreshold));
  painter.end();
  return out;
}

using Drawing = std::function<QImage(qreal scale)>;

// An icon drawn on demand at the size and device pixel ratio asked for, never larger than its
// own logical size; the disabled mode is embossed from the normal drawing when `embossed`.
// Drawn pixmaps are kept per mode and ratio: buttons ask for them on every paint.
class DrawnIconEngine : public QIconEngine {
 public:
  DrawnIconEngine(QSize logical_size, Drawing draw, bool embossed)
      : logical_size_(logical_size), draw_(std::move(draw)), embossed_(embossed) {}

  QIconEngine* clone() const override { return new DrawnIconEngine(*this); }

  QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override {
    return size.width() >= logical_size_.width() && size.height() >= logical_size_.height()
               ? logical_size_
               : logical_size_.scaled(size, Qt::KeepAspectRatio);
  }

  QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    return scaledPixmap(size, mode, state, 1.0);
  }

  // `size` is in device pixels; the drawing is made at `scale`, or smaller where it must fit.
  QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State, qreal scale) override {
    if (scale <= 0) scale = 1.0;
    const qreal fits = std::min(size.width() / qreal(logical_size_.width()),
                                size.height() / qreal(logical_size_.height()));
    if (fits <= 0) return QPixmap();
    scale = std::min(scale, fits);
    const bool disabled = embossed_ && mode == QIcon::Disabled;
    const std::pair<bool, int> key(disabled, qRound(scale * 1000));
    auto found = drawn_.find(key);
    if (found == drawn_.end()) {
      const QImage image = draw_(scale);
      QPixmap pixmap = QPixmap::fromImage(disabled ? Embossed(image, scale) : image);
      pixmap.setDevicePixelRatio(scale);
      found = drawn_.emplace(key, pixmap).first;
    }
    return found->second;
  }

  void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
    const qreal scale = painter->device() ? painter->device()->devicePixelRatio() : 1.0;
    const QPixmap drawn = scaledPixmap(rect.size() * scale, mode, state, scale);
    const QSize logical = (QSizeF(drawn.size()) / drawn.devicePixelRatio()).toSize();
    QRect target(QPoint(), logical);
    target.moveCenter(rect.center());
    painter->drawPixmap(target, drawn);
  }

  QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override { return {logical_size_}; }

 private:
  QSize logical_size_;
  Drawing draw_;
  bool embossed_;
  std::map<std::pair<bool, int>, QPixmap> drawn_;
};

QIcon DrawnIcon(QSize logical_size, Drawing draw, bool embossed) {
  return QIcon(new DrawnIconEngine(logical_size, std::move(draw), embossed));
}

// Strokes `path` twice: a wider dark edge, then the body colour on top.
void StrokeWithEdge(QPainter& painter, const QPainterPath& path, qreal width, QColor body,
                    QColor edge, qreal edge_width = 1.4) {
  painter.setBrush(Qt::NoBrush);
  painter.setPen(QPen(edge, width + edge_width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  painter.drawPath(path);
  painter.setPen(QPen(body, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  painter.drawPath(path);
}

// --- Button glyphs ---------------------------------------------------------------------------

QImage StopGlyph(qreal scale) {
  ScaledCanvas canvas(18, 18, scale);
  QPainter& painter = canvas.painter;
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath cross;
  cross.moveTo(4.0, 4.0);
  cross.lineTo(14.0, 14.0);
  cross.moveTo(14.0, 4.0);
  cross.lineTo(4.0, 14.0);
  QPainterPathStroker stroker;
  stroker.setWidth(3.6);
  stroker.setCapStyle(Qt::SquareCap);
  const QPainterPath outline = stroker.createStroke(cross).simplified();
  QLinearGradient fill(2.0, 2.0, 16.0, 16.0);
  fill.setColorAt(0.0, QColor(0xFF, 0x5A, 0x4A));
  fill.setColorAt(0.5, QColor(0xE8, 0x12, 0x0C));
  fill.setColorAt(1.0, QColor(0xB0, 0x00, 0x00));
  painter.setPen(QPen(QColor(0x78, 0x00, 0x00), 1.0));
  painter.setBrush(fill);
  painter.drawPath(outline);
  canvas.painter.end();
  return canvas.image;
}

QImage StartGlyph(qreal scale) {
  ScaledCanvas canvas(18, 18, scale);
  QPainter& painter = canvas.painter;
  painter.setRenderHint(QPainter::Antialiasing);
  const QColor body(0x1E, 0xB0, 0x1E);
  const QColor edge(0x0A, 0x5A, 0x0A);

  // A walker striding to the right: one arm and leg forward, the others swung back.
  QPainterPath limbs;
  limbs.moveTo(11.0, 5.2);  // torso, shoulders to hips
  limbs.lineTo(9.2, 10.0);
  limbs.moveTo(10.7, 6.2);  // forward arm, bent at the elbow
  limbs.lineTo(13.0, 8.0);
  limbs.lineTo(15.0, 7.0);
  limbs.moveTo(10.7, 6.2);  // arm swung back
  limbs.lineTo(7.8, 7.6);
  limbs.lineTo(5.4, 9.0);
  limbs.moveTo(9.2, 10.0);  // forward leg, heel down
  limbs.lineTo(12.2, 12.2);
  limbs.lineTo(12.8, 15.8);
  limbs.lineTo(14.6, 15.8);
  limbs.moveTo(9.2, 10.0);  // leg pushing off, on its toes
  limbs.lineTo(7.8, 13.2);
  limbs.lineTo(4.2, 14.6);
  limbs.lineTo(3.4, 16.2);
  StrokeWithEdge(painter, limbs, 1.7, body, edge, 1.0);

  const QPointF head(12.0, 2.7);
  painter.setPen(QPen(edge, 0.9));
  painter.setBrush(body);
  painter.drawEllipse(head, 2.0, 2.0);
  canvas.painter.end();
  return canvas.image;
}

// --- Discs -----------------------------------------------------------------------------------

// A silver optical disc with a rainbow sheen, its hole left transparent.
void DrawDisc(QPainter& painter, QPointF centre, qreal radius) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);

  QRadialGradient metal(centre, radius);
  metal.setColorAt(0.0, QColor(0xFA, 0xFA, 0xFC));
  metal.setColorAt(0.7, QColor(0xDC, 0xE0, 0xE8));
  metal.setColorAt(1.0, QColor(0xB4, 0xBA, 0xC6));
  painter.setPen(Qt::NoPen);
  painter.setBrush(metal);
  painter.drawEllipse(centre, radius, radius);

  // The sheen: two rainbows swept round the disc, strongest on the diagonal.
  QConicalGradient rainbow(centre, 30.0);
  const std::array<QColor, 7> hues = {
      QColor(255, 60, 60, 150),  QColor(255, 190, 40, 150), QColor(250, 250, 70, 140),
      QColor(60, 220, 90, 150),  QColor(50, 170, 255, 150), QColor(170, 90, 255, 150),
      QColor(255, 60, 60, 150)};
  for (int half = 0; half < 2; ++half) {
    for (std::size_t i = 0; i < hues.size(); ++i) {
      const qreal at = 0.5 * half + 0.5 * static_cast<qreal>(i) / (hues.size() - 1);
      rainbow.setColorAt(std::min(at, 1.0), hues[i]);
    }
  }
  QPainterPath ring;
  ring.addEllipse(centre, radius * 0.96, radius * 0.96);
  ring.addEllipse(centre, radius * 0.36, radius * 0.36);
  painter.setBrush(rainbow);
  painter.drawPath(ring);

  // A white glint across the sheen.
  QConicalGradient glint(centre, 135.0);
  glint.setColorAt(0.0, QColor(255, 255, 255, 200));
  glint.setColorAt(0.06, QColor(255, 255, 255, 0));
  glint.setColorAt(0.44, QColor(255, 255, 255, 0));
  glint.setColorAt(0.5, QColor(255, 255, 255, 170));
  glint.setColorAt(0.56, QColor(255, 255, 255, 0));
  glint.setColorAt(0.94, QColor(255, 255, 255, 0));
  glint.setColorAt(1.0, QColor(255, 255, 255, 200));
  painter.setBrush(glint);
  painter.drawPath(ring);

  // The clear hub, its ring, and the hole.
  painter.setBrush(QColor(0xEE, 0xF1, 0xF5));
  painter.setPen(QPen(QColor(0x9A, 0xA0, 0xAC), radius > 10 ? 1.0 : 0.8));
  painter.drawEllipse(centre, radius * 0.36, radius * 0.36);
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(0xB8, 0xBE, 0xCA));
  painter.drawEllipse(centre, radius * 0.24, radius * 0.24);
  painter.setCompositionMode(QPainter::CompositionMode_Clear);
  painter.setBrush(Qt::black);
  painter.drawEllipse(centre, radius * 0.15, radius * 0.15);
  painter.setCompositionMode(QPainter::CompositionMode_SourceOver);

  painter.setBrush(Qt::NoBrush);
  painter.setPen(QPen(QColor(0x6C, 0x72, 0x80), radius > 10 ? 1.0 : 0.8));
  painter.drawEllipse(centre, radius - 0.5, radius - 0.5);
  painter.restore();
}

// A magnifying glass: lens centred at `lens`, handle reaching out to `grip_end`.
void DrawMagnifier(QPainter& painter, QPointF lens, qreal radius, QPointF grip_end,
                   qreal rim_width, qreal handle_width) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  const QPointF away = grip_end - lens;
  const qreal length = std::hypot(away.x(), away.y());
  const QPointF grip_start = lens + away * ((radius + rim_width * 0.4) / length);

  QPainterPath handle;
  handle.moveTo(grip_start);
  handle.lineTo(grip_end);
  StrokeWithEdge(painter, handle, handle_width, QColor(0xA8, 0x5A, 0x1E), QColor(0x4A, 0x22, 0x08),
                 1.6);

  QRadialGradient glass(lens - QPointF(radius * 0.35, radius * 0.35), radius * 1.3);
  glass.setColorAt(0.0, QColor(240, 252, 255, 235));
  glass.setColorAt(1.0, QColor(150, 212, 245, 225));
  painter.setBrush(glass);
  painter.setPen(QPen(QColor(0x2A, 0x3C, 0x8C), rim_width));
  painter.drawEllipse(lens, radius, radius);
  painter.setBrush(Qt::NoBrush);
  painter.setPen(QPen(QColor(0x7C, 0x90, 0xE0), std::max(1.0, rim_width * 0.35)));
  painter.drawEllipse(lens, radius + rim_width * 0.1, radius + rim_width * 0.1);
  // A glint on the glass.
  painter.setPen(QPen(QColor(255, 255, 255, 220), std::max(1.0, radius * 0.16), Qt::SolidLine,
                      Qt::RoundCap));
  const QRectF arc(lens.x() - radius * 0.65, lens.y() - radius * 0.65, radius * 1.3, radius * 1.3);
  painter.drawArc(arc, 100 * 16, 60 * 16);
  painter.restore();
}

// A four-pointed sparkle.
void DrawSparkle(QPainter& painter, QPointF at, qreal size, QColor color) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath star;
  const qreal waist = size * 0.22;
  star.moveTo(at.x(), at.y() - size);
  star.quadTo(at.x() + waist * 0.3, at.y() - waist * 0.3, at.x() + size, at.y());
  star.quadTo(at.x() + waist * 0.3, at.y() + waist * 0.3, at.x(), at.y() + size);
  star.quadTo(at.x() - waist * 0.3, at.y() + waist * 0.3, at.x() - size, at.y());
  star.quadTo(at.x() - waist * 0.3, at.y() - waist * 0.3, at.x(), at.y() - size);
  painter.setPen(QPen(color.darker(160), 0.8));
  painter.setBrush(color);
  painter.drawPath(star);
  painter.restore();
}

QImage CreditImage(qreal scale) {
  ScaledCanvas canvas(97, 96, scale);
  QPainter& painter = canvas.painter;
  painter.setRenderHint(QPainter::Antialiasing);

  DrawDisc(painter, QPointF(40.0, 40.0), 37.0);

  // The magnifier's friendly face, looking the disc over.
  const QPointF lens(66.0, 62.0);
  const qreal radius = 17.0;
  DrawMagnifier(painter, lens, radius, QPointF(91.0, 90.0), 3.6, 7.0);

  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(255, 120, 140, 140));  // cheeks
  painter.drawEllipse(lens + QPointF(-10.0, 4.0), 3.4, 2.4);
  painter.drawEllipse(lens + QPointF(10.0, 4.0), 3.4, 2.4);
  painter.setBrush(QColor(0x1C, 0x1C, 0x30));  // eyes
  painter.drawEllipse(lens + QPointF(-5.5, -4.0), 2.4, 3.4);
  painter.drawEllipse(lens + QPointF(5.5, -4.0), 2.4, 3.4);
  painter.setBrush(Qt::white);
  painter.drawEllipse(lens + QPointF(-4.7, -5.4), 0.9, 0.9);
  painter.drawEllipse(lens + QPointF(6.3, -5.4), 0.9, 0.9);
  painter.setBrush(Qt::NoBrush);  // the smile
  painter.setPen(QPen(QColor(0x1C, 0x1C, 0x30), 2.0, Qt::SolidLine, Qt::RoundCap));
  painter.drawArc(QRectF(lens.x() - 7.0, lens.y() - 4.0, 14.0, 12.0), 200 * 16, 140 * 16);

  DrawSparkle(painter, QPointF(9.0, 9.0), 6.0, QColor(0xFF, 0xD8, 0x30));
  DrawSparkle(painter, QPointF(84.0, 14.0), 5.0, QColor(0x60, 0xD0, 0xFF));
  DrawSparkle(painter, QPointF(12.0, 84.0), 4.5, QColor(0xFF, 0x80, 0xD0));
  canvas.painter.end();
  return canvas.image;
}

QImage WindowIconImage() {
  QImage image = Canvas(32, 32);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  DrawDisc(painter, QPointF(15.0, 15.0), 14.5);
  QPainterPath check;
  check.moveTo(12.0, 20.0);
  check.lineTo(17.5, 26.5);
  check.lineTo(28.5, 11.0);
  StrokeWithEdge(painter, check, 4.2, QColor(0x2C, 0xD0, 0x2C), QColor(0x0A, 0x50, 0x0A), 2.0);
  return image;
}

// Drawn on a 32 x 32 grid; any other size gets the same drawing scaled to fit, so the large icons
// of the desktop are sharp rather than blown-up pixels.
QImage ProgramIconImage(int size) {
  QImage image = Canvas(size, size);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  if (size != 32) painter.scale(size / 32.0, size / 32.0);
  DrawDisc(painter, QPointF(13.5, 13.5), 13.0);
  DrawMagnifier(painter, QPointF(20.5, 20.0), 6.8, QPointF(29.5, 29.5), 2.2, 3.6);
  return image;
}

// --- Drive icons -----------------------------------------------------------------------------

// A flat drive case seen from slightly above, its front face `front` with a light at the right.
void DrawDriveCase(QPainter& painter, const QRectF& front, QColor light) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  const qreal depth = 3.0;
  QPainterPath top;
  top.moveTo(front.left(), front.top());
  top.lineTo(front.left() + depth, front.top() - depth);
  top.lineTo(front.right(), front.top() - depth);
  top.lineTo(front.right(), front.top());
  top.closeSubpath();
  painter.setPen(QPen(QColor(0x50, 0x54, 0x5C), 1.0));
  painter.setBrush(QColor(0xE4, 0xE6, 0xEA));
  painter.drawPath(top);
  QLinearGradient face(front.topLeft(), front.bottomLeft());
  face.setColorAt(0.0, QColor(0xB8, 0xBC, 0xC4));
  face.setColorAt(1.0, QColor(0x86, 0x8A, 0x94));
  painter.setBrush(face);
  painter.drawRect(front);
  painter.setRenderHint(QPainter::Antialiasing, false);
  painter.setPen(Qt::NoPen);
  painter.setBrush(light);
  const int light_y = static_cast<int>(front.center().y());
  painter.drawRect(QRect(static_cast<int>(front.right()) - 3, light_y, 2, 2));
  painter.setBrush(QColor(0x50, 0x54, 0x5C));  // a slot
  painter.drawRect(QRect(static_cast<int>(front.left()) + 2, light_y, 6, 1));
  painter.restore();
}

QImage FixedDriveImage(qreal scale) {
  ScaledCanvas canvas(16, 16, scale);
  QPainter& painter = canvas.painter;
  DrawDriveCase(painter, QRectF(0.5, 6.5, 15.0, 6.0), QColor(0x20, 0xF0, 0x20));
  canvas.painter.end();
  return canvas.image;
}

QImage NetworkDriveImage(qreal scale) {
  ScaledCanvas canvas(16, 16, scale);
  QPainter& painter = canvas.painter;
  DrawDriveCase(painter, QRectF(0.5, 3.5, 15.0, 5.0), QColor(0x30, 0xC0, 0xFF));
  // The cable down to the wire it hangs on.
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(0x10, 0x50, 0xA0));
  painter.drawRect(QRect(7, 9, 2, 4));
  painter.drawRect(QRect(0, 13, 16, 2));
  painter.setBrush(QColor(0x40, 0x90, 0xE8));
  painter.drawRect(QRect(5, 12, 6, 3));
  canvas.painter.end();
  return canvas.image;
}

QImage RemovableDriveImage(qreal scale) {
  ScaledCanvas canvas(16, 16, scale);
  QPainter& painter = canvas.painter;
  painter.setRenderHint(QPainter::Antialiasing);
  // A memory stick lying across, its plug on the right.
  QLinearGradient metal(0.0, 5.0, 0.0, 11.0);
  metal.setColorAt(0.0, QColor(0xF2, 0xF2, 0xF4));
  metal.setColorAt(1.0, QColor(0xA0, 0xA4, 0xAC));
  painter.setPen(QPen(QColor(0x50, 0x54, 0x5C), 1.0));
  painter.setBrush(metal);
  painter.drawRect(QRectF(10.5, 5.5, 5.0, 5.0));
  painter.setRenderHint(QPainter::Antialiasing, false);
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(0x40, 0x44, 0x4C));
  painter.drawRect(QRect(12, 7, 2, 1));
  painter.drawRect(QRect(12, 9, 2, 1));
  painter.setRenderHint(QPainter::Antialiasing);
  QLinearGradient plastic(0.0, 3.0, 0.0, 13.0);
  plastic.setColorAt(0.0, QColor(0x5A, 0x8C, 0xF0));
  plastic.setColorAt(1.0, QColor(0x18, 0x3C, 0xA8));
  painter.setPen(QPen(QColor(0x0C, 0x20, 0x60), 1.0));
  painter.setBrush(plastic);
  painter.drawRoundedRect(QRectF(0.5, 3.5, 10.5, 9.0), 2.0, 2.0);
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(0xFF, 0xFF, 0xFF, 200));  // the label
  painter.drawRect(QRectF(3.0, 6.0, 5.0, 4.0));
  canvas.painter.end();
  return canvas.image;
}

QImage CdRomDriveImage(qreal scale) {
  ScaledCanvas canvas(16, 16, scale);
  QPainter& painter = canvas.painter;
  DrawDisc(painter, QPointF(8.0, 8.0), 7.6);
  canvas.painter.end();
  return canvas.image;
}

QImage RamDiskImage(qreal scale) {
  ScaledCanvas canvas(16, 16, scale);
  QPainter& painter = canvas.painter;
  // A memory module: green board, black chips, gold contacts along the bottom edge.
  painter.setPen(QPen(QColor(0x0A, 0x40, 0x18), 1.0));
  painter.setBrush(QColor(0x1C, 0x9A, 0x40));
  painter.drawRect(QRect(0, 3, 15, 8));
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(0x18, 0x18, 0x1C));
  for (int x : {2, 6, 10}) painter.drawRect(QRect(x, 5, 3, 4));
  painter.setBrush(QColor(0xE8, 0xB8, 0x20));
  for (int x = 1; x < 15; x += 2) painter.drawRect(QRect(x, 12, 1, 2));
  painter.setBrush(Qt::transparent);  // the key notch
  painter.setCompositionMode(QPainter::CompositionMode_Clear);
  painter.drawRect(QRect(9, 11, 1, 1));
  canvas.painter.end();
  return canvas.image;
}

}  // namespace

QIcon StopButtonIcon() {
  static const QIcon* const icon = new QIcon(DrawnIcon(QSize(18, 18), StopGlyph, true));
  return *icon;
}

QIcon StartButtonIcon() {
  static const QIcon* const icon = new QIcon(DrawnIcon(QSize(18, 18), StartGlyph, true));
  return *icon;
}

QPixmap CreditPicture(qreal device_pixel_ratio) {
  static const QPixmap* const pixmap = new QPixmap(QPixmap::fromImage(CreditImage(1.0)));
  if (device_pixel_ratio == 1.0 || device_pixel_ratio <= 0) return *pixmap;
  QPixmap scaled = QPixmap::fromImage(CreditImage(device_pixel_ratio));
  scaled.setDevicePixelRatio(device_pixel_ratio);
  return scaled;
}

QPixmap WindowIconPixmap() {
  static const QPixmap* const pixmap = new QPixmap(QPixmap::fromImage(WindowIconImage()));
  return *pixmap;
}

QPixmap ProgramIconPixmap() {
  static const QPixmap* const pixmap = new QPixmap(QPixmap::fromImage(ProgramIconImage(32)));
  return *pixmap;
}

QPixmap ProgramIconPixmap(int size) {
  if (size == 32) return ProgramIconPixmap();
  if (size <= 0) return QPixmap();
  return QPixmap::fromImage(ProgramIconImage(size));
}

QIcon DriveTypeIcon(int drive_type) {
  static const std::array<QIcon, 5>* const icons = new std::array<QIcon, 5>{
      DrawnIcon(QSize(16, 16), RemovableDriveImage, false),  // kRemovable
      DrawnIcon(QSize(16, 16), FixedDriveImage, false),      // kFixed
      DrawnIcon(QSize(16, 16), NetworkDriveImage, false),    // kNetwork
      DrawnIcon(QSize(16, 16), CdRomDriveImage, false),      // kCdRom
      DrawnIcon(QSize(16, 16), RamDiskImage, false),         // kRamDisk
  };
  static_assert(static_cast<int>(DriveType::kRemovable) == 0 &&
                    static_cast<int>(DriveType::kFixed) == 1 &&
                    static_cast<int>(DriveType::kNetwork) == 2 &&
                    static_cast<int>(DriveType::kCdRom) == 3 &&
                    static_cast<int>(DriveType::kRamDisk) == 4,
                "the icons are listed in the order of DriveType");
  if (drive_type < 0 || drive_type >= static_cast<int>(icons->size())) return QIcon();
  return (*icons)[static_cast<std::size_t>(drive_type)];
}

}  // namespace quorbin::ui
