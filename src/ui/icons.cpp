/*
 * Draws every image the program shows at run time with QPainter, so no image files are needed.
 * Small helpers each paint one motif (envelope, calendar, person, check mark, letter badge, paper
 * clip) into a rectangle in a given color. Make turns such a drawing into an icon of a given size.
 * The public functions pick a motif by index. Grid and folder images are cached in static arrays
 * on first use, and the plain folder icon is built once. The splash and About pictures paint a
 * gradient banner with the app icon and the name.
 */
#include "ui/icons.h"

#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <array>
#include <functional>

namespace icons {
namespace {

const QColor kBlue(0x2f, 0x6d, 0xb5);
const QColor kGreen(0x3a, 0x9a, 0x4a);
const QColor kRed(0xc8, 0x32, 0x32);
const QColor kAmber(0xe0, 0xa0, 0x20);
const QColor kGrey(0x60, 0x66, 0x70);
const QColor kPurple(0x7a, 0x4c, 0xa8);

QPixmap Canvas(int size) {
    QPixmap pm(size, size);
    // The pixmap starts transparent, so the area outside a drawn shape shows the widget behind it.
    pm.fill(Qt::transparent);
    return pm;
}

void Envelope(QPainter& p, const QRectF& r, const QColor& c) {
    // The outline is a darker tone of the fill color and 1/16 of the width thick, so it grows with
    // the icon's size.
    p.setPen(QPen(c.darker(140), r.width() / 16.0));
    p.setBrush(Qt::white);
    p.drawRect(r);
    QPainterPath flap;
    flap.moveTo(r.topLeft());
    // The flap is a V from the top corners down to 55% of the height at the center.
    flap.lineTo(r.center().x(), r.top() + r.height() * 0.55);
    flap.lineTo(r.topRight());
    p.setBrush(Qt::NoBrush);
    p.drawPath(flap);
    p.fillRect(QRectF(r.left(), r.bottom() - r.height() / 6, r.width(), r.height() / 6), c);
}

void Calendar(QPainter& p, const QRectF& r, const QColor& c) {
    p.setPen(QPen(c.darker(140), r.width() / 16.0));
    p.setBrush(Qt::white);
    p.drawRect(r);
    // The top third is filled as the header band. Two thin lines then split the part below it into
    // three columns.
    p.fillRect(QRectF(r.left(), r.top(), r.width(), r.height() / 3), c);
    p.setPen(QPen(c.darker(120), 1));
    for (int i = 1; i < 3; ++i) {
        qreal x = r.left() + r.width() * i / 3;
        p.drawLine(QPointF(x, r.top() + r.height() / 3), QPointF(x, r.bottom()));
    }
}

void Person(QPainter& p, const QRectF& r, const QColor& c) {
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    // The head is a circle 2/5 of the width across at the top. The body is a rounded block over
    // the lower half, 3/4 of the width.
    p.drawEllipse(QRectF(r.center().x() - r.width() / 5, r.top(), r.width() * 2 / 5, r.height() * 2 / 5));
    p.drawRoundedRect(QRectF(r.left() + r.width() / 8, r.top() + r.height() / 2, r.width() * 3 / 4,
                             r.height() / 2), r.width() / 5, r.width() / 5);
}

void Check(QPainter& p, const QRectF& r, const QColor& c) {
    // Round caps and joins keep the thick stroke (1/6 of the width) from showing sharp corners at
    // 16 pixels.
    p.setPen(QPen(c, r.width() / 6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    QPainterPath path;
    path.moveTo(r.left() + r.width() * 0.15, r.top() + r.height() * 0.55);
    path.lineTo(r.left() + r.width() * 0.4, r.top() + r.height() * 0.8);
    path.lineTo(r.left() + r.width() * 0.85, r.top() + r.height() * 0.2);
    p.drawPath(path);
}

void Glyph(QPainter& p, const QRectF& r, const QColor& c, const QString& text) {
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawRoundedRect(r, r.width() / 6, r.width() / 6);
    QFont f = p.font();
    f.setBold(true);
    // The text is 70% of the rectangle's height, but never under 6 pixels. On a 16-pixel icon the
    // rectangle is 14 high, so the text is 9 pixels.
    f.setPixelSize(qMax(6, int(r.height() * 0.7)));
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(r, Qt::AlignCenter, text);
}

void Clip(QPainter& p, const QRectF& r, const QColor& c) {
    p.setPen(QPen(c, r.width() / 10, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    // The clip is a rounded loop 40% of the width and 90% of the height, centered. A line inside
    // it stands for the inner wire.
    QRectF outer(r.left() + r.width() * 0.3, r.top() + r.height() * 0.05, r.width() * 0.4, r.height() * 0.9);
    p.drawRoundedRect(outer, outer.width() / 2, outer.width() / 2);
    p.drawLine(QPointF(outer.center().x(), outer.top() + outer.height() * 0.25),
               QPointF(outer.center().x(), outer.bottom() - outer.height() * 0.2));
}

QIcon Make(int size, const std::function<void(QPainter&, const QRectF&)>& draw) {
    QPixmap pm = Canvas(size);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // The margin is 1/16 of the size: 1 pixel on a 16-pixel icon (drawing area 14×14) and 2 pixels
    // on a 32-pixel one (28×28).
    qreal m = size / 16.0;
    draw(p, QRectF(m, m, size - 2 * m, size - 2 * m));
    return QIcon(pm);
}

}  // namespace

QIcon RibbonImage(int index) {
    auto draw = [index](QPainter& p, const QRectF& r) {
        switch (index) {
            case 0: {  // Open: a folder
                p.setPen(QPen(kAmber.darker(150), r.width() / 20));
                p.setBrush(kAmber);
                QRectF body(r.left(), r.top() + r.height() * 0.25, r.width(), r.height() * 0.65);
                p.drawRect(QRectF(r.left(), r.top() + r.height() * 0.15, r.width() * 0.45, r.height() * 0.2));
                p.drawRect(body);
                break;
            }
            case 1: {  // Stop: a red octagon
                p.setPen(Qt::NoPen);
                p.setBrush(kRed);
                // The shape is drawn as a red disc with a white square in its middle.
                p.drawEllipse(r);
                p.fillRect(QRectF(r.center().x() - r.width() / 5, r.center().y() - r.height() / 5,
                                  r.width() * 2 / 5, r.height() * 2 / 5), Qt::white);
                break;
            }
            case 2: Glyph(p, r, kBlue, QStringLiteral("\u2193")); break;   // Save
            case 3: {  // Search: a magnifier
                p.setPen(QPen(kGrey, r.width() / 8, Qt::SolidLine, Qt::RoundCap));
                p.setBrush(QColor(0xd8, 0xe8, 0xf8));
                QRectF lens(r.left(), r.top(), r.width() * 0.65, r.height() * 0.65);
                p.drawEllipse(lens);
                // The handle runs from a point past the lens's center toward the drawing area's
                // bottom-right corner.
                p.drawLine(lens.center() + QPointF(lens.width() * 0.35, lens.height() * 0.35), r.bottomRight());
                break;
            }
            case 4: Glyph(p, r, kGreen, QStringLiteral("<>")); break;      // Export
            case 5: {  // Log: lines on a sheet
                p.setPen(QPen(kGrey, r.width() / 20));
                p.setBrush(Qt::white);
                p.drawRect(r.adjusted(r.width() * 0.1, 0, -r.width() * 0.1, 0));
                for (int i = 1; i <= 4; ++i) {
                    qreal y = r.top() + r.height() * i / 5;
                    p.drawLine(QPointF(r.left() + r.width() * 0.25, y), QPointF(r.right() - r.width() * 0.25, y));
                }
                break;
            }
            case 6: Glyph(p, r, kPurple, QStringLiteral("\u2191")); break;  // Load snapshot
            case 7: Glyph(p, r, kPurple, QStringLiteral("\u2193")); break;  // Save snapshot
            case 8: Glyph(p, r, kBlue, QStringLiteral("?")); break;         // Help
            case 9: Glyph(p, r, kGrey, QStringLiteral("i")); break;         // About
            default: break;
        }
    };
    // The icon holds a 32-pixel and a 16-pixel drawing. Each size is painted on its own rather
    // than scaled from the other, and QIcon hands out the one that fits the size asked for. An
    // index outside 0..9 gives a transparent image.
    QIcon icon = Make(32, draw);
    icon.addPixmap(Make(16, draw).pixmap(16, 16));
    return icon;
}

QIcon PanelImage(int index) {
    return Make(16, [index](QPainter& p, const QRectF& r) {
        Glyph(p, r, index == 2 ? kPurple : kBlue, index == 2 ? QStringLiteral("S") : QStringLiteral("R"));
    });
}

// Declared here because GridImage calls it before its definition further down.
static QIcon DrawGridImage(int index);

QIcon GridImage(int index) {
    // The bounds check comes before the cache lookup, because the cache has 59 slots.
    if (index < 0 || index >= 59) return {};
    // Importance "Normal" (54), and any other or none (58): most items carry
    // no importance at all, which means normal. Only "High" is marked; a
    // mark on the others, a down-arrow above all, reads as "low".
    if (index == 54 || index == 58) return {};
    // Drawn once: the grid asks for them on every repaint.
    static std::array<QIcon, 59> cache;
    // An empty slot is drawn the first time it is asked for. Indices with no motif (6, 50–52, 55
    // and 57) give a transparent but non-null icon, so they too are drawn only once.
    if (cache[index].isNull()) cache[index] = DrawGridImage(index);
    return cache[index];
}

static QIcon DrawGridImage(int index) {
    return Make(16, [index](QPainter& p, const QRectF& r) {
        if (index <= 5) {
            Check(p, r, kGreen);
        } else if (index == 7) {
            p.fillRect(r, QColor(0xf5, 0xe0, 0x60));
        } else if (index == 8) {
            Glyph(p, r, kPurple, QStringLiteral("J"));
        } else if (index == 9) {
            // The two figures overlap: the first takes the left two thirds, the lighter second one
            // the right two thirds.
            Person(p, r.adjusted(0, 0, -r.width() / 3, 0), kBlue);
            Person(p, r.adjusted(r.width() / 3, 0, 0, 0), kBlue.lighter(130));
        } else if (index == 10) {
            Person(p, r, kBlue);
        } else if (index >= 11 && index <= 20) {
            // Index 18 is the only grey calendar; the other calendars in 11..20 are red.
            Calendar(p, r, index == 18 ? kGrey : kRed);
        } else if (index >= 21 && index <= 49) {
            QColor c = kBlue;
            if (index == 30 || index == 31 || index == 39 || index == 40) c = kGreen;  // signed, secure
            if (index == 41 || index == 43 || index == 48) c = kAmber;                 // reports
            if (index == 47 || index == 49) c = kPurple;                               // posts
            // The envelope is squeezed by 1/6 of the height at the top and the bottom, so it is
            // wider than tall.
            Envelope(p, r.adjusted(0, r.height() / 6, 0, -r.height() / 6), c);
        } else if (index == 53) {
            Glyph(p, r, kRed, QStringLiteral("!"));
        } else if (index == 56) {
            Clip(p, r, kGrey);
        }
    });
}

QIcon GridHeaderImage(int index) {
    // Header images are 12 pixels, so Make's margin is 0.75 pixel on each side.
    return Make(12, [index](QPainter& p, const QRectF& r) {
        switch (index) {
            case 0:
                p.setPen(QPen(kGrey, 1));
                p.setBrush(Qt::white);
                p.drawRect(r.adjusted(r.width() / 6, 0, -r.width() / 6, 0));
                break;
            case 1: Glyph(p, r, kRed, QStringLiteral("!")); break;
            case 2: Clip(p, r, kGrey); break;
            // The red block covers the right three quarters of the upper half.
            case 3: p.fillRect(r.adjusted(r.width() / 4, 0, 0, -r.height() / 2), kRed); break;
            default: break;
        }
    });
}

QIcon FolderImage() {
    // Built on the first call and kept in a function-local static. FolderImage(int) paints it for
    // every index that shows a plain folder.
    static const QIcon icon = Make(16, [](QPainter& p, const QRectF& r) {
        p.setPen(QPen(kAmber.darker(150), 1));
        p.setBrush(kAmber);
        p.drawRect(QRectF(r.left(), r.top() + r.height() * 0.1, r.width() * 0.45, r.height() * 0.2));
        p.drawRect(QRectF(r.left(), r.top() + r.height() * 0.25, r.width(), r.height() * 0.65));
    });
    return icon;
}

QIcon FolderImage(int index) {
    static std::array<QIcon, 18> cache;
    // An index outside the strip falls back to the plain folder rather than a null icon.
    if (index < 0 || index >= 18) return FolderImage();
    if (!cache[index].isNull()) return cache[index];
    auto draw = [index](QPainter& p, const QRectF& r) {
        const QRectF badge(r.left() + r.width() * 0.35, r.top() + r.height() * 0.3, r.width() * 0.65,
                           r.height() * 0.65);
        switch (index) {
            case 0:  // the store: a cylinder
                p.setPen(QPen(kBlue.darker(140), 1));
                p.setBrush(kBlue.lighter(150));
                p.drawRect(QRectF(r.left() + 2, r.top() + 3, r.width() - 4, r.height() - 6));
                p.drawEllipse(QRectF(r.left() + 2, r.top() + 1, r.width() - 4, 4));
                p.drawEllipse(QRectF(r.left() + 2, r.bottom() - 5, r.width() - 4, 4));
                // The cases that return here draw their own motif in place of the folder. Indices
                // 9, 10, 12 and 13 get the plain folder with no badge.
                return;
            case 1: Calendar(p, r, kRed); return;
            case 4: Glyph(p, r, kPurple, QStringLiteral("J")); return;
            case 5: Glyph(p, r, kAmber, QStringLiteral("N")); return;
            case 8: Check(p, r, kGreen); return;
            case 11: Person(p, r, kBlue); return;
            default: break;
        }
        // The plain folder is painted into the inner rectangle first, so the badge drawn below it
        // sits on top.
        FolderImage().paint(&p, r.toRect());
        switch (index) {
            case 2: Glyph(p, badge, kGrey, QStringLiteral("D")); break;          // drafts
            case 3: Envelope(p, badge, kBlue); break;                           // inbox
            case 6: Glyph(p, badge, kGreen, QStringLiteral("\u2191")); break;   // outbox
            case 7: Glyph(p, badge, kBlue, QStringLiteral("\u2192")); break;    // sent items
            case 14: Glyph(p, badge, kRed, QStringLiteral("!")); break;         // junk mail
            case 15: Glyph(p, badge, kGrey, QStringLiteral("?")); break;        // search
            case 16: Glyph(p, badge, kRed, QStringLiteral("x")); break;         // deleted items
            case 17: Glyph(p, badge, kAmber, QStringLiteral("~")); break;       // news feed
            default: break;                                                      // a plain folder
        }
    };
    cache[index] = Make(16, draw);
    return cache[index];
}

QIcon TabImage(int index) {
    return Make(16, [index](QPainter& p, const QRectF& r) {
        if (index == 0) Envelope(p, r.adjusted(0, r.height() / 6, 0, -r.height() / 6), kBlue);
        else RibbonImage(5).paint(&p, r.toRect());
    });
}

QIcon AppIcon() {
    QIcon icon;
    for (int size : {16, 32, 48}) {
        icon.addPixmap(Make(size, [](QPainter& p, const QRectF& r) {
                           Envelope(p, r.adjusted(0, r.height() / 8, 0, -r.height() / 8), kBlue);
                           // The check mark fills the bottom-right quarter, over the envelope, at
                           // 16, 32 and 48 pixels.
                           Check(p, r.adjusted(r.width() / 2, r.height() / 2, 0, 0), kGreen);
                       }).pixmap(size, size));
    }
    return icon;
}

static void Banner(QPainter& p, const QRect& r, int titleSize) {
    QLinearGradient g(r.topLeft(), r.bottomRight());
    g.setColorAt(0, QColor(0x1d, 0x4f, 0x8a));
    g.setColorAt(1, QColor(0x3b, 0x8f, 0xd0));
    p.fillRect(r, g);
    // The icon is 64 pixels at (24, 24), so it ends 88 pixels down. The title begins 100 pixels
    // down, below it, and wraps within 24-pixel side margins.
    AppIcon().paint(&p, QRect(r.left() + 24, r.top() + 24, 64, 64));
    QFont f = p.font();
    f.setBold(true);
    f.setPixelSize(titleSize);
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(r.adjusted(24, 100, -24, -24), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
               QStringLiteral("Quarvel OST Recovery"));
    f.setBold(false);
    // The subtitle is half the title's size, but at least 10 pixels: 17 for the splash's 34. It
    // sits at the bottom of the banner.
    f.setPixelSize(qMax(10, titleSize / 2));
    p.setFont(f);
    p.drawText(r.adjusted(24, 24, -24, -16), Qt::AlignLeft | Qt::AlignBottom,
               QStringLiteral("Salvages the contents of damaged offline stores."));
}

QPixmap SplashPixmap() {
    QPixmap pm(500, 281);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // Banner fills the whole pixmap with the gradient, so the pixmap needs no fill beforehand.
    Banner(p, pm.rect(), 34);
    return pm;
}

QPixmap AboutPixmap(const QSize& size) {
    // The icon and the name only: the About box shows its other texts in
    // labels of their own, laid out so that none is covered or cut.
    QPixmap pm(size);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const QRect r = pm.rect();
    QLinearGradient g(r.topLeft(), r.bottomRight());
    g.setColorAt(0, QColor(0x1d, 0x4f, 0x8a));
    g.setColorAt(1, QColor(0x3b, 0x8f, 0xd0));
    p.fillRect(r, g);
    // The icon is 64 pixels, but no more than the height less 16, and it is centered vertically. A
    // 60-pixel-high picture gets a 44-pixel icon.
    const int icon = qMin(64, r.height() - 16);
    AppIcon().paint(&p, QRect(r.left() + 16, r.top() + (r.height() - icon) / 2, icon, icon));
    QFont f = p.font();
    f.setBold(true);
    f.setPixelSize(22);
    p.setFont(f);
    p.setPen(Qt::white);
    // The name starts 32 pixels plus the icon's width from the left, so it never overlaps the
    // icon, and it is centered vertically.
    p.drawText(r.adjusted(icon + 32, 0, -12, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap,
               QStringLiteral("Quarvel OST Recovery"));
    return pm;
}

}  // namespace icons
