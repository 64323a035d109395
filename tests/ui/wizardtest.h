// What the tests of both upgrade wizards share: finding controls by id, the image pair of a
// simulated TPX-12, and message boxes recorded (with a picture of each) instead of shown.
#pragma once

#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>
#include <QList>
#include <QProgressBar>
#include <QString>
#include <QWidget>

#include "platform/ui/messagebox.h"
#include "upgrade/wizard.h"

namespace tpx::uitest {

template <typename T>
T* control(QWidget* w, int id) {
    return w ? w->findChild<T*>(QString::number(id)) : nullptr;
}
inline QLineEdit* edit(QWidget* w, int id) { return control<QLineEdit>(w, id); }
inline QComboBox* combo(QWidget* w, int id) { return control<QComboBox>(w, id); }
inline QProgressBar* bar(QWidget* w, int id) { return control<QProgressBar>(w, id); }
inline QAbstractButton* button(QWidget* w, int id) { return control<QAbstractButton>(w, id); }
// Clicks button `id` of `w`; false when there is none.
bool click(QWidget* w, int id);

// Writes first.bin and second.bin of a simulated TPX-12 (seed 3) into `dir`.
bool makeImages(const QString& dir);
// True when `dump` (the simulator's memory) holds exactly the images of `images`.
bool sameImages(const QString& dump, const QString& images);
// "title / icon / text" of a box, for one comparison.
QString describe(const MessageBox::Shown& box);

// Every message box is recorded and answered (from `answers` first, else OK, or Yes for a
// question); the first box of each
// icon is also saved as screenshots/<prefix>-box-<icon>.png.
class RecordedBoxes {
public:
    explicit RecordedBoxes(QString prefix);
    ~RecordedBoxes();
    const QList<MessageBox::Shown>& shown() const { return shown_; }
    void clear() { shown_.clear(); }
    // The next boxes' answers, before the usual ones.
    QList<MessageBox::Button> answers;

private:
    QString prefix_;
    QList<MessageBox::Shown> shown_;
    QList<int> pictured_;
};

// The result box's last paragraph: what a failed session left in the switch.
inline QString state(bool dataSent) { return QString::fromStdString(upgrade::upgradeStateText(dataSent)); }

// What differs from a progress dialog (133) about to begin a TPX-12 session with `first` as
// the first image, its monitor open with the banner; empty when nothing does.
QString notAtBeginning(QWidget* progressDialog, const QString& first, bool remote);

}  // namespace tpx::uitest
