// Draws the library's images for its resource bundle at build time, so that every image the
// style sheets and the views name is our own.
//
//   vell_image_painter <output folder> <name.png>...
//
// Each name must be in the table below; an unknown name, or a file that cannot be written,
// fails the build. Views add their images to the table and to VELL_DRAWN_IMAGES in
// sdk/resources/resources.cmake.
#include <QColor>
#include <QDir>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QString>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>

namespace {

struct DrawnImage {
  const char* name;
  int width;
  int height;
  std::function<void(QPainter&, const QRectF&)> draw;
};

// A round information mark: a blue disc with a white "i".
void DrawTipsIcon(QPainter& painter, const QRectF& area) {
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(0x10, 0x77, 0xf9));
  painter.drawEllipse(area.adjusted(1, 1, -1, -1));
  painter.setBrush(Qt::white);
  const double unit = area.width() / 9.0;
  const double centre = area.center().x();
  painter.drawEllipse(QPointF(centre, area.top() + 2.6 * unit), 0.65 * unit, 0.65 * unit);
  painter.drawRoundedRect(
      QRectF(centre - 0.55 * unit, area.top() + 3.9 * unit, 1.1 * unit, 3.6 * unit), 0.4 * unit,
      0.4 * unit);
}

// One arrow of the aim pad: a rounded key with a white triangle pointing `direction` degrees
// clockwise from right, its key colour after the button's state.
std::function<void(QPainter&, const QRectF&)> AimArrow(int direction, QColor key) {
  return [direction, key](QPainter& painter, const QRectF& area) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(key);
    painter.drawRoundedRect(area.adjusted(1, 1, -1, -1), 5, 5);
    const double half = std::min(area.width(), area.height()) * 0.28;
    painter.translate(area.center());
    painter.rotate(direction);
    QPainterPath arrow;
    arrow.moveTo(half, 0);
    arrow.lineTo(-half * 0.6, -half);
    arrow.lineTo(-half * 0.6, half);
    arrow.closeSubpath();
    painter.setBrush(Qt::white);
    painter.drawPath(arrow);
    painter.resetTransform();
  };
}

const QColor kAimNormal(0x33, 0x4d, 0x6e, 0xb4);
const QColor kAimHover(0x2f, 0x80, 0xed, 0xdc);
const QColor kAimPressed(0x1c, 0x5f, 0xbf, 0xff);

// A close cross in the middle of a round button, its strokes in `colour`.
void DrawCornerCross(QPainter& painter, const QRectF& area, const QColor& colour) {
  const double inset = area.width() * 0.34;
  QPen pen(colour, area.width() / 12.0, Qt::SolidLine, Qt::RoundCap);
  painter.setPen(pen);
  const QRectF cross = area.adjusted(inset, inset, -inset, -inset);
  painter.drawLine(cross.topLeft(), cross.bottomRight());
  painter.drawLine(cross.topRight(), cross.bottomLeft());
}

void DrawCornerCloseNormal(QPainter& painter, const QRectF& area) {
  DrawCornerCross(painter, area, QColor(0x26, 0x8b, 0xfe));
}

void DrawCornerCloseLit(QPainter& painter, const QRectF& area) {
  DrawCornerCross(painter, area, Qt::white);
}

// The overlay button's face: a page with ruled lines on a rounded key whose colour follows the
// button's state.
std::function<void(QPainter&, const QRectF&)> DocumentKey(QColor key) {
  return [key](QPainter& painter, const QRectF& area) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(key);
    painter.drawRoundedRect(area.adjusted(1, 1, -1, -1), 10, 10);
    const QRectF page(area.left() + area.width() * 0.3, area.top() + area.height() * 0.22,
                      area.width() * 0.4, area.height() * 0.56);
    painter.setBrush(Qt::white);
    painter.drawRoundedRect(page, 2, 2);
    painter.setPen(QPen(key, 1.5));
    for (int line = 1; line <= 3; ++line) {
      const double y = page.top() + page.height() * line / 4.0;
      painter.drawLine(QPointF(page.left() + 3, y), QPointF(page.right() - 3, y));
    }
  };
}

// The selection popup's action key: a rounded blue key, lighter while hovered or pressed.
std::function<void(QPainter&, const QRectF&)> OptionKey(QColor top, QColor bottom) {
  return [top, bottom](QPainter& painter, const QRectF& area) {
    QLinearGradient fill(area.topLeft(), area.bottomLeft());
    fill.setColorAt(0, top);
    fill.setColorAt(1, bottom);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(area.adjusted(2, 2, -2, -2), 12, 12);
  };
}

// The popup's header mark: three stacked people-like dots and bars in blue.
void DrawSelectedTips(QPainter& painter, const QRectF& area) {
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(0x00, 0x4b, 0xff));
  const double unit = area.height() / 7.0;
  for (int i = 0; i < 3; ++i) {
    const double y = area.top() + unit * (0.5 + 2.25 * i);
    painter.drawEllipse(QRectF(area.left() + unit * 0.5, y, unit * 1.5, unit * 1.5));
    painter.drawRoundedRect(
        QRectF(area.left() + unit * 2.8, y + unit * 0.2, area.width() - unit * 3.6, unit * 1.1),
        unit * 0.5, unit * 0.5);
  }
}

// The thumbnail's remove button: a white cross on a dark translucent disc.
void DrawRemoveMember(QPainter& painter, const QRectF& area) {
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(0x1f, 0x2a, 0x36, 0xb4));
  painter.drawEllipse(area.adjusted(3, 3, -3, -3));
  DrawCornerCross(painter, area, Qt::white);
}

// The tool bar icons of the desk live preview (50 x 60 buttons): a symbol in the top 38
// pixels, the button's text below it. `lit` draws the symbol on a filled blue disc.
const QColor kToolIcon(0x26, 0x8b, 0xfe);

QRectF ToolSymbolArea(const QRectF& area) {
  const double side = 26;
  return QRectF(area.center().x() - side / 2, area.top() + 8, side, side);
}

QPen ToolPen(const QColor& colour) {
  return QPen(colour, 2.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

// A magnifier, with a plus when `plus`.
std::function<void(QPainter&, const QRectF&)> ToolMagnifier(bool plus) {
  return [plus](QPainter& painter, const QRectF& area) {
    const QRectF symbol = ToolSymbolArea(area);
    painter.setPen(ToolPen(kToolIcon));
    painter.setBrush(Qt::NoBrush);
    const QRectF lens(symbol.left(), symbol.top(), symbol.width() * 0.72, symbol.height() * 0.72);
    painter.drawEllipse(lens);
    painter.drawLine(QPointF(lens.right() - 2, lens.bottom() - 2), symbol.bottomRight());
    const QPointF c = lens.center();
    const double arm = lens.width() * 0.24;
    painter.drawLine(QPointF(c.x() - arm, c.y()), QPointF(c.x() + arm, c.y()));
    if (plus)
      painter.drawLine(QPointF(c.x(), c.y() - arm), QPointF(c.x(), c.y() + arm));
  };
}

// A three-quarter arc with an arrow head at its end: counter-clockwise when `left`.
std::function<void(QPainter&, const QRectF&)> ToolRotation(bool left) {
  return [left](QPainter& painter, const QRectF& area) {
    const QRectF symbol = ToolSymbolArea(area).adjusted(2, 2, -2, -2);
    painter.setPen(ToolPen(kToolIcon));
    painter.setBrush(Qt::NoBrush);
    // Qt's angles run counter-clockwise from three o'clock, in 1/16 degree.
    const int start = left ? 45 : 135;
    const int span = left ? 270 : -270;
    painter.drawArc(symbol, start * 16, span * 16);
    const QPointF head = left ? QPointF(symbol.right() - 1, symbol.top() + 3)
                              : QPointF(symbol.left() + 1, symbol.top() + 3);
    const double dx = left ? -7 : 7;
    painter.setBrush(kToolIcon);
    QPainterPath arrow;
    arrow.moveTo(head);
    arrow.lineTo(head + QPointF(dx, 0));
    arrow.lineTo(head + QPointF(0, 7));
    arrow.closeSubpath();
    painter.drawPath(arrow);
  };
}

// Two arrows chasing each other around a circle; on a blue disc with white arrows when `lit`.
std::function<void(QPainter&, const QRectF&)> ToolSync(bool lit) {
  return [lit](QPainter& painter, const QRectF& area) {
    const QRectF symbol = ToolSymbolArea(area);
    QColor colour = kToolIcon;
    if (lit) {
      painter.setPen(Qt::NoPen);
      painter.setBrush(kToolIcon);
      painter.drawEllipse(symbol.adjusted(-3, -3, 3, 3));
      colour = Qt::white;
    }
    const QRectF ring = symbol.adjusted(4, 4, -4, -4);
    painter.setPen(ToolPen(colour));
    painter.setBrush(Qt::NoBrush);
    painter.drawArc(ring, 20 * 16, 140 * 16);
    painter.drawArc(ring, 200 * 16, 140 * 16);
    painter.setBrush(colour);
    for (const double angle : {160.0, 340.0}) {
      painter.save();
      painter.translate(ring.center());
      painter.rotate(-angle);
      QPainterPath arrow;
      arrow.moveTo(ring.width() / 2 - 4, 0);
      arrow.lineTo(ring.width() / 2 + 4, 0);
      arrow.lineTo(ring.width() / 2, 5);
      arrow.closeSubpath();
      painter.drawPath(arrow);
      painter.restore();
    }
  };
}

// A camera device seen from the front: a rounded grey body with a lens and a status light.
void DrawDevice(QPainter& painter, const QRectF& area) {
  const QRectF body = area.adjusted(8, 4, -8, -4);
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(0x5e, 0x6c, 0x84));
  painter.drawRoundedRect(body, 6, 6);
  const double lens = body.height() * 0.7;
  QRectF ring(0, 0, lens, lens);
  ring.moveCenter(body.center());
  painter.setBrush(QColor(0xd8, 0xda, 0xe5));
  painter.drawEllipse(ring);
  painter.setBrush(QColor(0x1f, 0x2a, 0x36));
  painter.drawEllipse(ring.adjusted(lens * 0.2, lens * 0.2, -lens * 0.2, -lens * 0.2));
  painter.setBrush(QColor(0x27, 0xae, 0x60));
  painter.drawEllipse(QPointF(body.right() - 6, body.top() + 6), 2.5, 2.5);
}

// The boot dialog's frame: a soft white card whose 20-pixel border is a faint shadow, one
// outline per pixel of the border.
void DrawLoginBackground(QPainter& painter, const QRectF& area) {
  painter.setBrush(Qt::NoBrush);
  for (int i = 0; i < 20; ++i) {
    painter.setPen(QPen(QColor(0, 0, 0, 2 + i), 1));
    const double inset = i + 0.5;
    painter.drawRoundedRect(area.adjusted(inset, inset, -inset, -inset), 20 - i / 2.0,
                            20 - i / 2.0);
  }
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(0xf7, 0xf7, 0xf8));
  painter.drawRoundedRect(area.adjusted(20, 20, -20, -20), 12, 12);
}

// The boot dialog's title strip: a blue band, rounded at the top.
void DrawLoginTopFrame(QPainter& painter, const QRectF& area) {
  QPainterPath path;
  path.addRoundedRect(area, 18, 18);
  path.addRect(area.adjusted(0, area.height() / 2, 0, 0));
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(0x10, 0x77, 0xf9));
  painter.drawPath(path.simplified());
}

// The product mark: a white rounded square with a blue open book.
void DrawLoginLogo(QPainter& painter, const QRectF& area) {
  painter.setPen(Qt::NoPen);
  painter.setBrush(Qt::white);
  painter.drawRoundedRect(area.adjusted(2, 2, -2, -2), 6, 6);
  QPen pen(QColor(0x10, 0x77, 0xf9), 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  painter.setPen(pen);
  painter.setBrush(Qt::NoBrush);
  const QPointF c = area.center();
  const double w = area.width() * 0.3;
  const double h = area.height() * 0.25;
  painter.drawLine(QPointF(c.x(), c.y() - h), QPointF(c.x(), c.y() + h));
  painter.drawLine(QPointF(c.x() - w, c.y() - h), QPointF(c.x(), c.y() - h * 0.6));
  painter.drawLine(QPointF(c.x() + w, c.y() - h), QPointF(c.x(), c.y() - h * 0.6));
  painter.drawLine(QPointF(c.x() - w, c.y() - h), QPointF(c.x() - w, c.y() + h));
  painter.drawLine(QPointF(c.x() + w, c.y() - h), QPointF(c.x() + w, c.y() + h));
  painter.drawLine(QPointF(c.x() - w, c.y() + h), QPointF(c.x(), c.y() + h * 1.3));
  painter.drawLine(QPointF(c.x() + w, c.y() + h), QPointF(c.x(), c.y() + h * 1.3));
}

// A square outline with a circular arrow inside: back to the plain view.
void DrawToolReset(QPainter& painter, const QRectF& area) {
  const QRectF symbol = ToolSymbolArea(area);
  painter.setPen(ToolPen(kToolIcon));
  painter.setBrush(Qt::NoBrush);
  painter.drawRoundedRect(symbol.adjusted(1, 1, -1, -1), 4, 4);
  const QRectF ring = symbol.adjusted(7, 7, -7, -7);
  painter.drawArc(ring, 90 * 16, 300 * 16);
  painter.setBrush(kToolIcon);
  QPainterPath arrow;
  arrow.moveTo(ring.center().x(), ring.top() - 3);
  arrow.lineTo(ring.center().x() + 5, ring.top());
  arrow.lineTo(ring.center().x(), ring.top() + 3);
  arrow.closeSubpath();
  painter.drawPath(arrow);
}

// An arrow pointing left out of a door frame: leave the preview.
void DrawToolQuit(QPainter& painter, const QRectF& area) {
  const QRectF symbol = ToolSymbolArea(area);
  painter.setPen(ToolPen(kToolIcon));
  painter.setBrush(Qt::NoBrush);
  QPainterPath frame;
  frame.moveTo(symbol.left() + 10, symbol.top() + 2);
  frame.lineTo(symbol.right() - 2, symbol.top() + 2);
  frame.lineTo(symbol.right() - 2, symbol.bottom() - 2);
  frame.lineTo(symbol.left() + 10, symbol.bottom() - 2);
  painter.drawPath(frame);
  const double y = symbol.center().y();
  painter.drawLine(QPointF(symbol.left() + 2, y), QPointF(symbol.right() - 9, y));
  painter.drawLine(QPointF(symbol.left() + 2, y), QPointF(symbol.left() + 8, y - 6));
  painter.drawLine(QPointF(symbol.left() + 2, y), QPointF(symbol.left() + 8, y + 6));
}

const DrawnImage kImages[] = {
    {"cloud_pad_down_arrow_hover.png", 33, 30, AimArrow(90, kAimHover)},
    {"cloud_pad_down_arrow_normal.png", 33, 30, AimArrow(90, kAimNormal)},
    {"cloud_pad_down_arrow_pressed.png", 33, 30, AimArrow(90, kAimPressed)},
    {"cloud_pad_left_arrow_hover.png", 33, 30, AimArrow(180, kAimHover)},
    {"cloud_pad_left_arrow_normal.png", 33, 30, AimArrow(180, kAimNormal)},
    {"cloud_pad_left_arrow_pressed.png", 33, 30, AimArrow(180, kAimPressed)},
    {"cloud_pad_right_arrow_hover.png", 33, 30, AimArrow(0, kAimHover)},
    {"cloud_pad_right_arrow_normal.png", 33, 30, AimArrow(0, kAimNormal)},
    {"cloud_pad_right_arrow_pressed.png", 33, 30, AimArrow(0, kAimPressed)},
    {"cloud_pad_up_arrow_hover.png", 33, 30, AimArrow(270, kAimHover)},
    {"cloud_pad_up_arrow_normal.png", 33, 30, AimArrow(270, kAimNormal)},
    {"cloud_pad_up_arrow_pressed.png", 33, 30, AimArrow(270, kAimPressed)},
    {"corner_close_button_normal.png", 30, 30, DrawCornerCloseNormal},
    {"corner_close_button_hovered.png", 30, 30, DrawCornerCloseLit},
    {"corner_close_button_pressed.png", 30, 30, DrawCornerCloseLit},
    {"document_hovered.png", 40, 40, DocumentKey(QColor(0x2f, 0x80, 0xed, 0xdc))},
    {"document_normal.png", 40, 40, DocumentKey(QColor(0x33, 0x4d, 0x6e, 0xb4))},
    {"document_pressed.png", 40, 40, DocumentKey(QColor(0x1c, 0x5f, 0xbf, 0xff))},
    {"member_select_opt_hover.png", 141, 71,
     OptionKey(QColor(0x4d, 0x8c, 0xff), QColor(0x26, 0x6b, 0xff))},
    {"member_select_opt_normal.png", 141, 71,
     OptionKey(QColor(0x26, 0x6b, 0xff), QColor(0x00, 0x4b, 0xff))},
    {"member_selected_tips_normal.png", 32, 21, DrawSelectedTips},
    {"quit_menu_normal.png", 50, 60, DrawToolQuit},
    {"reset_menu_normal.png", 50, 60, DrawToolReset},
    {"rotate_left_menu_normal.png", 50, 60, ToolRotation(true)},
    {"rotate_right_menu_normal.png", 50, 60, ToolRotation(false)},
    {"selected_member_close_normal.png", 36, 36, DrawRemoveMember},
    {"device_normal.png", 70, 36, DrawDevice},
    {"login_background.png", 100, 100, DrawLoginBackground},
    {"login_logo.png", 32, 32, DrawLoginLogo},
    {"login_top_frame.png", 480, 48, DrawLoginTopFrame},
    {"sync_document_mode_normal.png", 50, 60, ToolSync(false)},
    {"synchronized_document_mode_normal.png", 50, 60, ToolSync(true)},
    {"toast_tips_icon.png", 45, 45, DrawTipsIcon},
    {"zoom_in_menu_normal.png", 50, 60, ToolMagnifier(true)},
    {"zoom_out_menu_normal.png", 50, 60, ToolMagnifier(false)},
};

const DrawnImage* Find(const char* name) {
  for (const DrawnImage& image : kImages) {
    if (std::strcmp(image.name, name) == 0)
      return &image;
  }
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <output folder> <name.png>...\n", argv[0]);
    return 2;
  }
  const QDir folder(QString::fromLocal8Bit(argv[1]));
  if (!folder.mkpath(QStringLiteral("."))) {
    std::fprintf(stderr, "cannot make %s\n", argv[1]);
    return 1;
  }
  for (int i = 2; i < argc; ++i) {
    const DrawnImage* entry = Find(argv[i]);
    if (!entry) {
      std::fprintf(stderr, "no drawing for %s\n", argv[i]);
      return 1;
    }
    QImage image(entry->width, entry->height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
      QPainter painter(&image);
      painter.setRenderHint(QPainter::Antialiasing);
      entry->draw(painter, QRectF(image.rect()));
    }
    const QString path = folder.filePath(QString::fromLatin1(entry->name));
    if (!image.save(path, "PNG")) {
      std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
      return 1;
    }
  }
  return 0;
}
