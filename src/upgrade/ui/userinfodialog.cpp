/*
 * Builds the User Information dialog and routes its buttons back to the wizard. The form has the
 * system combo, the program's site groups from buildSiteGroups, and two file rows. The getters
 * hand the current texts to CUpgradeWizard::next, which decides whether Next closes the dialog.
 * Settings and Test Method open their own modal dialogs over this one and write accepted values
 * straight into the wizard's settings, so those values count whether or not Next follows.
 */
#include "upgrade/ui/userinfodialog.h"

#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "upgrade/ui/settingsdialog.h"
#include "upgrade/ui/smalldialogs.h"
#include "upgrade/ui/upgradewizard.h"

namespace tpx::upgrade {

namespace {
// Buttons made here are not auto-default, so only Next, marked default below, answers Enter.
QPushButton* button(QWidget* parent, const QString& text, int id) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QString::number(id));
    b->setAutoDefault(false);
    return b;
}
}  // namespace

CUserInfoDialog::CUserInfoDialog(CUpgradeWizard& wizard, const std::string& systemName, const std::string& first,
                                 const std::string& second, QWidget* parent)
    : QDialog(parent), wizard_(wizard) {
    setObjectName("dialog129");
    setWindowTitle(" User Information");
    const WizardTexts& t = wizard.texts();
    auto* top = new QVBoxLayout(this);

    system_ = new QComboBox(this);
    system_->setObjectName("1000");
    for (int s = 0; s < kSystemCount; ++s) system_->addItem(QString::fromStdString(std::string(systemInfo(s)->name)));
    // A name missing from the list makes findText return -1, which leaves no system selected and
    // the current text empty.
    system_->setCurrentIndex(system_->findText(QString::fromStdString(systemName)));
    top->addWidget(wizard.buildSiteGroups(this, system_));

    auto* files = new QGroupBox("File Info", this);
    auto* grid = new QGridLayout(files);
    // Each row holds a label whose mnemonic focuses the edit, the edit with the stored value, and
    // a Browse button that fills that edit. The edit is returned so the getters can read it.
    auto fileRow = [&](int row, const QString& label, int editId, const QString& browseText, int browseId,
                       const std::string& value) {
        auto* edit = new QLineEdit(QString::fromStdString(value), files);
        edit->setObjectName(QString::number(editId));
        edit->setMinimumWidth(300);
        auto* l = new QLabel(label, files);
        l->setBuddy(edit);
        auto* b = button(files, browseText, browseId);
        connect(b, &QPushButton::clicked, this, [this, edit] { browse(edit); });
        grid->addWidget(l, row, 0);
        grid->addWidget(edit, row, 1);
        grid->addWidget(b, row, 2);
        return edit;
    };
    first_ = fileRow(0, "Binary File &1", 1002, "&Browse", 1004, first);
    second_ = fileRow(1, "Binary File &2", 1003, "B&rowse", 1005, second);
    grid->setColumnStretch(1, 1);
    top->addWidget(files);

    auto* buttons = new QHBoxLayout;
    auto* next = button(this, "&Next", 1);
    next->setDefault(true);
    auto* quit = button(this, "&Quit", 2);
    auto* settings = button(this, "S&ettings", t.settingsButtonId);
    auto* test = button(this, "&Test Method", t.testMethodButtonId);
    buttons->addWidget(next);
    buttons->addWidget(quit);
    buttons->addStretch();
    buttons->addWidget(settings);
    buttons->addWidget(test);
    top->addLayout(buttons);
    // accept() runs only when next() passes every check; otherwise next() has shown a warning and
    // the dialog stays open.
    connect(next, &QPushButton::clicked, this, [this] {
        if (wizard_.next(*this)) accept();
    });
    connect(quit, &QPushButton::clicked, this, &QDialog::reject);
    connect(settings, &QPushButton::clicked, this, &CUserInfoDialog::openSettings);
    connect(test, &QPushButton::clicked, this, &CUserInfoDialog::openTestMethod);
    system_->setFocus();
}

QString CUserInfoDialog::systemName() const { return system_->currentText(); }
QString CUserInfoDialog::firstImage() const { return first_->text(); }
QString CUserInfoDialog::secondImage() const { return second_->text(); }

// Starts in the folder of the current value when that folder exists, else in the file dialog's own
// default folder. The file name field is preset to *.BIN, and Cancel leaves the field as it was.
void CUserInfoDialog::browse(QLineEdit* field) {
    QFileDialog dialog(this, "Open");
    dialog.setObjectName("browse");
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setDefaultSuffix("BIN");
    // Name filters match without regard to case: "*.bin" shows FIRST.BIN too.
    dialog.setNameFilters({"Binary Files (*.bin)", "All Files (*)"});
    // A relative name is resolved against the process's current folder.
    const QFileInfo current(field->text());
    if (!field->text().isEmpty() && current.absoluteDir().exists()) dialog.setDirectory(current.absoluteDir());
    dialog.selectFile("*.BIN");
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
        field->setText(dialog.selectedFiles().first());
}

// Only timing and trace level are copied back, because testMethod belongs to the Test Method
// dialog; Cancel changes nothing.
void CUserInfoDialog::openSettings() {
    CSettingsDialog dialog(wizard_.texts(), wizard_.settings(), this);
    if (dialog.exec() == QDialog::Accepted) {
        const WizardSettings chosen = dialog.chosen();
        wizard_.settings().timing = chosen.timing;
        wizard_.settings().traceLevel = chosen.traceLevel;
    }
}

// The stored method preselects its button. On OK the checked method is stored, or 0 if none is
// checked.
void CUserInfoDialog::openTestMethod() {
    CTestMethodDialog dialog(wizard_.texts(), wizard_.settings().testMethod, this);
    if (dialog.exec() == QDialog::Accepted) wizard_.settings().testMethod = dialog.method();
}

}  // namespace tpx::upgrade
