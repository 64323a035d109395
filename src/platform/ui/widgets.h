// Small pieces both windowed programs build their main windows from.
#pragma once

#include <QColor>
#include <QIcon>
#include <QPushButton>
#include <QString>
#include <string>

class QLabel;
class QLineEdit;
class QStatusBar;

namespace tpx {

// A 16 x 16 toolbar glyph, drawn so the programs need no image files: one or two white
// letters on a rounded square of `colour`.
QIcon letterIcon(const QString& letters, QColor colour);

// The status bar's panes: the message pane (returned, showing "Ready") and the indicators
// "CAP", "NUM" and "SCRL".
QLabel* addStatusPanes(QStatusBar* bar);

// Shrinks the window `w` to its screen's available area (with room for a window manager's
// frame and title bar), never below what its layout needs, and moves it inside that area:
// a size chosen for a large screen or a saved geometry must not put the window's status bar
// off a small or highly scaled one.
void fitToScreen(QWidget* w);

// `content` in a frameless scroll area that asks for the content's own size (so on a large
// screen nothing scrolls) but can shrink to a small part of it: a window on a small or
// highly scaled screen then scrolls that part instead of growing off the screen.
QWidget* scrollingWhenSmall(QWidget* content, QWidget* parent);

// The field of a port device in a settings dialog: the profile's entry `profile` for COM n
// (n = 1..5; 0 the TELNET device), editable; or, when the environment overrides it for this
// run, the device really used, greyed and read-only, its tool tip naming the variable. A
// read-only field's entry is not to be saved (the profile keeps its own).
QLineEdit* portDeviceField(int n, const std::string& profile, const QString& tip, QWidget* parent);

// A push button that shows a name too long for it cut short with an ellipsis, and the whole
// name as its tool tip; it asks for no more width than a short name needs.
class ElidedButton : public QPushButton {
public:
    using QPushButton::QPushButton;
    void setName(const QString& name);
    // The text as drawn at the button's present width.
    QString shownText() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace tpx
