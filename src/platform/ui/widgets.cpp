#include "platform/ui/widgets.h"

#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QStatusBar>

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
    f.setPixelSize(letters.size() > 1 ? 8 : 11);
    f.setBold(true);
    p.setFont(f);
    p.drawText(pm.rect(), Qt::AlignCenter, letters);
    return QIcon(pm);
}

QLabel* addStatusPanes(QStatusBar* bar) {
    auto* pane = new QLabel("Ready", bar);
    pane->setObjectName("statusPane");
    bar->addWidget(pane, 1);
    for (const char* ind : {"CAP", "NUM", "SCRL"}) {
        auto* l = new QLabel(ind, bar);
        l->setObjectName(QString("indicator") + ind);
        l->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        l->setEnabled(false);  // lock states are not readable on every window system
        bar->addPermanentWidget(l);
    }
    return pane;
}

}  // namespace tpx
