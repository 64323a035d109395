// Small pieces both windowed programs build their main windows from.
#pragma once

#include <QColor>
#include <QIcon>
#include <QString>

class QLabel;
class QStatusBar;

namespace tpx {

// A 16 x 16 toolbar glyph, drawn so the programs need no image files: one or two white
// letters on a rounded square of `colour`.
QIcon letterIcon(const QString& letters, QColor colour);

// The status bar's panes: the message pane (returned, showing "Ready") and the indicators
// "CAP", "NUM" and "SCRL".
QLabel* addStatusPanes(QStatusBar* bar);

}  // namespace tpx
