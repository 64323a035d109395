/*
 * Helpers shared by the wizard UI tests. Controls are found by object names that are their numeric
 * ids. The tpxsim simulator writes an image pair, and sameImages later compares it with a dump
 * folder. RecordedBoxes replaces the MessageBox answerer for its lifetime: it logs each box, takes
 * a screenshot of the first box of each icon, and answers it. notAtBeginning checks a progress
 * dialog's fields, bars and monitor, and returns the first difference it finds, or an empty
 * string.
 */
#include "ui/wizardtest.h"

#include <QDir>
#include <QMessageBox>
#include <QProcess>

#include "common/files.h"
#include "ui/uitest.h"
#include "upgrade/trace.h"
#include "upgrade/ui/progressdialog.h"

namespace tpx::uitest {

bool click(QWidget* w, int id) {
    QAbstractButton* b = button(w, id);
    if (!b) return false;
    b->click();
    return true;
}

bool makeImages(const QString& dir) {
    // mkpath must succeed before the simulator is started. Only an exit code of 0 counts as
    // success, so a simulator that cannot start or that crashes also gives false.
    return QDir().mkpath(dir) && QProcess::execute(QString(TPX_BIN_DIR) + "/tpxsim",
                             {"--upgrade", "TPX-12", "--seed", "3", "--make-images", dir}) == 0;
}

bool sameImages(const QString& dump, const QString& images) {
    for (const char* f : {"first.bin", "second.bin"}) {
        auto got = readFile((dump + "/" + f).toStdString());
        auto want = readFile((images + "/" + f).toStdString());
        // A file that cannot be read on either side counts as a difference, not as a match.
        if (!got || !want || *got != *want) return false;
    }
    return true;
}

QString describe(const MessageBox::Shown& box) {
    return QString("%1 / %2 / %3").arg(box.title).arg(box.icon).arg(box.text);
}

RecordedBoxes::RecordedBoxes(QString prefix) : prefix_(std::move(prefix)) {
    // The lambda captures this, so the object must outlive every box shown while it is installed;
    // the destructor removes the answerer.
    MessageBox::setAnswerer([this](const MessageBox::Shown& s) {
        shown_ << s;
        // pictured_ remembers icons already photographed, so three warnings in a row give only one
        // warning picture.
        if (!pictured_.contains(s.icon)) {
            pictured_ << s.icon;
            // The box as MessageBox::show builds it.
            const auto icon = s.icon == MessageBox::Critical  ? QMessageBox::Critical
                              : s.icon == MessageBox::Warning ? QMessageBox::Warning
                                                              : QMessageBox::Information;
            QMessageBox box(icon, s.title, s.text, QMessageBox::Ok);
            box.show();
            screenshot(&box, prefix_ + "-box-" + QString::number(s.icon));
        }
        // Queued answers are used in order, one per box, and only while any remain.
        if (!answers.isEmpty()) return answers.takeFirst();
        return s.buttons == MessageBox::YesNo ? MessageBox::Yes : MessageBox::Ok;
    });
}

RecordedBoxes::~RecordedBoxes() { MessageBox::setAnswerer(nullptr); }

// Checks run in order (fields, bars, monitor), and the first mismatch is returned.
QString notAtBeginning(QWidget* d, const QString& first, bool remote) {
    const QList<std::pair<int, QString>> fields = {{1265, first},   {1011, "TPX-12"}, {1015, "Unknown"},
                                                   {1272, "BEGINNING"}, {1273, "0"},  {1268, "507904"},
                                                   {1269, "0"},     {1270, "473088"}, {1271, "0"}};
    for (const auto& [id, want] : fields) {
        // A missing field is reported as "(none)" in the message.
        const QString got = edit(d, id) ? edit(d, id)->text() : "(none)";
        if (got != want) return QString("field %1 shows \"%2\", not \"%3\"").arg(id).arg(got, want);
    }
    for (int id : {1262, 1010})
        if (bar(d, id)->value() != 0) return QString("bar %1 at %2").arg(id).arg(bar(d, id)->value());
    // The cast does not check the type, so d must really be a CProgressDialog.
    auto* monitor = static_cast<upgrade::CProgressDialog*>(d)->monitor();
    if (!monitor || !monitor->isVisible()) return "no monitor";
    QString banner = QString::fromStdString(upgrade::monitorBanner(remote));
    // monitorBanner uses CR LF line ends, but the widget's text is compared with LF only.
    banner.replace("\r\n", "\n");
    if (monitor->text() != banner) return "monitor shows " + monitor->text();
    return {};
}

}  // namespace tpx::uitest
