/*
 * Builds small pieces the windowed programs share: a drawn letter icon, fitting a window to its
 * screen, a scroll area that shrinks, a port device field, the status bar's panes and a push
 * button that elides its name. The functions stand alone and share no state. ElidedButton keeps
 * the full name as its text and tool tip, and shownText() cuts it to the present width. paintEvent
 * draws that cut text in place of the full one.
 */
#include "platform/ui/widgets.h"

#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QScrollArea>
#include <QStatusBar>
#include <algorithm>
#include <QStyleOptionButton>
#include <QStylePainter>

#include "platform/portmap.h"

namespace tpx {

QIcon letterIcon(const QString& letters, QColor colour) {
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(colour.darker(140));
    p.setBrush(colour);
    p.drawRoundedRect(0, 0, 15, 15, 3, 3);
    p.setPen(Qt::white);
    QFont f = p.font();
    // Two letters at 8 px fit side by side in the 16-pixel square; a single letter gets 11 px.
    f.setPixelSize(letters.size() > 1 ? 8 : 11);
    f.setBold(true);
    p.setFont(f);
    p.drawText(pm.rect(), Qt::AlignCenter, letters);
    return QIcon(pm);
}

void fitToScreen(QWidget* w) {
    const QScreen* s = w->screen();
    if (!s) return;
    const QRect avail = s->availableGeometry();
    // 16 and 48 pixels are left for a window manager's frame and title bar: an available 1280 x
    // 800 gives room for 1264 x 752.
    const QSize room = avail.size() - QSize(16, 48);
    // The size is capped at the room but raised to the minimum size hint, which is itself capped
    // at the room, so a large minimum cannot push the window past the screen.
    w->resize(w->size().boundedTo(room).expandedTo(w->minimumSizeHint().boundedTo(room)));
    QPoint at = w->pos();
    // The max keeps the upper bound at or above the lower one, so a window wider than the area is
    // placed at its left edge.
    at.setX(std::clamp(at.x(), avail.left(), std::max(avail.left(), avail.right() - w->width())));
    at.setY(std::clamp(at.y(), avail.top(), std::max(avail.top(), avail.bottom() - w->height())));
    if (at != w->pos()) w->move(at);
}

namespace {
class ShrinkingScrollArea : public QScrollArea {
public:
    using QScrollArea::QScrollArea;
    QSize sizeHint() const override {
        // The content's own hint plus the frame on both sides, so nothing scrolls when the screen
        // has room.
        if (!widget()) return QScrollArea::sizeHint();
        const int f = 2 * frameWidth();
        return widget()->sizeHint() + QSize(f, f);
    }
    QSize minimumSizeHint() const override { return QSize(160, 120); }
};
}  // namespace

QWidget* scrollingWhenSmall(QWidget* content, QWidget* parent) {
    auto* area = new ShrinkingScrollArea(parent);
    area->setFrameShape(QFrame::NoFrame);
    // The content stretches to fill the area when the area is larger than it.
    area->setWidgetResizable(true);
    area->setWidget(content);
    return area;
}

QLineEdit* portDeviceField(int n, const std::string& profile, const QString& tip, QWidget* parent) {
    // An environment entry overrides the profile's; empty means no override.
    const std::string forced = PortMap::environmentEntry(n);
    auto* e = new QLineEdit(QString::fromStdString(forced.empty() ? profile : forced), parent);
    e->setToolTip(tip);
    e->setMinimumWidth(e->fontMetrics().horizontalAdvance("/dev/ttyUSB10") + 16);
    if (!forced.empty()) {
        e->setReadOnly(true);
        e->setEnabled(false);  // shown greyed: it cannot be changed here
        e->setToolTip(QString::fromStdString(PortMap::environmentName(n) + " sets this device for this run; the profile "
                                             "keeps " + profile));
    }
    return e;
}

QLabel* addStatusPanes(QStatusBar* bar) {
    auto* pane = new QLabel("Ready", bar);
    pane->setObjectName("statusPane");
    bar->addWidget(pane, 1);
    // The indicators sit at the bar's right; the message pane takes the stretch.
    for (const char* ind : {"CAP", "NUM", "SCRL"}) {
        auto* l = new QLabel(ind, bar);
        l->setObjectName(QString("indicator") + ind);
        l->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        l->setEnabled(false);  // lock states are not readable on every window system
        bar->addPermanentWidget(l);
    }
    return pane;
}

void ElidedButton::setName(const QString& name) {
    setText(name);
    // The tool tip drops the '&' mnemonic markers: "&Save" shows as "Save".
    setToolTip(QString(name).remove('&'));
}

QString ElidedButton::shownText() const {
    QStyleOptionButton opt;
    initStyleOption(&opt);
    const QRect contents = style()->subElementRect(QStyle::SE_PushButtonContents, &opt, this);
    const int room = contents.width() - 2 * style()->pixelMetric(QStyle::PM_ButtonMargin, &opt, this) / 2;
    // TextShowMnemonic makes '&' count as a marker, not as a character, when the width is
    // measured.
    return fontMetrics().elidedText(text(), Qt::ElideRight, std::max(0, room), Qt::TextShowMnemonic);
}

QSize ElidedButton::sizeHint() const {
    QSize s = QPushButton::sizeHint();
    // A long name never widens the button past about 14 average characters plus 16 px; the minimum
    // allows 6.
    s.setWidth(std::min(s.width(), fontMetrics().averageCharWidth() * 14 + 16));
    return s;
}

QSize ElidedButton::minimumSizeHint() const {
    QSize s = QPushButton::minimumSizeHint();
    s.setWidth(std::min(s.width(), fontMetrics().averageCharWidth() * 6 + 16));
    return s;
}

void ElidedButton::paintEvent(QPaintEvent*) {
    QStylePainter p(this);
    QStyleOptionButton opt;
    initStyleOption(&opt);
    opt.text = shownText();
    p.drawControl(QStyle::CE_PushButton, opt);
}

}  // namespace tpx
