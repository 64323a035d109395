// Monitor (dialog 140): the modeless window with the running account of a session. Its text
// is kept by the progress dialog (lines keep arriving while the window is closed); the window
// shows it and appends each new line as the monitor rule says: with a line break, or without
// one for a line of progress dots.
#pragma once

#include <QDialog>
#include <string_view>

class QPlainTextEdit;

namespace tpx::upgrade {

class CMonitorWindow : public QDialog {
    Q_OBJECT
public:
    CMonitorWindow(const QString& title, QWidget* parent);
    // Replaces the whole text ("\r\n" line ends).
    void setText(std::string_view text);
    void appendLine(const QString& line);
    QString text() const;

private:
    QPlainTextEdit* text_;
};

}  // namespace tpx::upgrade
