/*
 * Builds the modeless help window as the HelpView of a ProgrammingHelp controller it owns. User
 * actions go to the controller: picks in the list or the combo box go to choose, typing in the
 * combo box to typed, edits of the contents to bodyEdited, and the Save button to save. The
 * controller drives the widgets back through showSubjects, selectSubject and setBody. Every
 * programmatic change runs with updating_ set, so the signals it raises are not taken as the
 * user's choices.
 */
#include "tpxadmin/ui/helpdialog.h"

#include <QComboBox>
#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>

namespace tpx::admin {

CHelpDialog::CHelpDialog(HelpHost& host, const std::filesystem::path& file, QWidget* parent) : QDialog(parent) {
    setObjectName("dialog160");
    setWindowTitle("Help on Remote Admin Programming");
    setModal(false);
    setAttribute(Qt::WA_DeleteOnClose);

    subjects_ = new QComboBox(this);
    subjects_->setObjectName("1314");
    subjects_->setEditable(true);
    subjects_->setInsertPolicy(QComboBox::NoInsert);
    subjects_->setCompleter(nullptr);  // the dialog's own search finds subjects
    subjects_->setMaxVisibleItems(20);
    list_ = new QListWidget(this);
    list_->setObjectName("1317");
    contents_ = new QPlainTextEdit(this);
    contents_->setObjectName("1315");
    contents_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    contents_->setLineWrapMode(QPlainTextEdit::NoWrap);
    save_ = new QPushButton("&Save", this);
    save_->setObjectName("1316");
    save_->setAutoDefault(false);

    auto label = [this](const QString& text, QWidget* buddy) {
        auto* l = new QLabel(text, this);
        l->setBuddy(buddy);
        return l;
    };
    auto* grid = new QGridLayout(this);
    grid->addWidget(label("Su&bjects:", subjects_), 0, 0);
    grid->addWidget(subjects_, 1, 0);
    grid->addWidget(label("&Lists:", list_), 2, 0);
    grid->addWidget(list_, 3, 0);
    grid->addWidget(label("&Contents:", contents_), 0, 1);
    grid->addWidget(contents_, 1, 1, 3, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(save_);
    grid->addLayout(buttons, 4, 0, 1, 2);
    grid->setColumnStretch(0, 2);
    grid->setColumnStretch(1, 5);
    grid->setRowStretch(3, 1);
    const QFontMetrics m(contents_->font());
    // Wide enough for 80 fixed-font characters plus 360 pixels, capped at 1040 pixels; 520 pixels
    // high.
    resize(std::min(m.horizontalAdvance(QString(80, 'M')) + 360, 1040), 520);

    connect(list_, &QListWidget::currentRowChanged, this, [this](int row) {
        // currentRowChanged reports -1 when the list is cleared or left without a current row;
        // that row is skipped.
        if (!updating_ && row >= 0) controller_->choose(row);
    });
    connect(subjects_, &QComboBox::activated, this, [this](int index) {
        if (!updating_) controller_->choose(index);
    });
    connect(subjects_->lineEdit(), &QLineEdit::textEdited, this, [this](const QString& text) {
        if (!updating_) controller_->typed(text.toStdString());
    });
    connect(contents_, &QPlainTextEdit::textChanged, this, [this] {
        if (!updating_) controller_->bodyEdited();
    });
    connect(save_, &QPushButton::clicked, this, [this] { controller_->save(); });
    auto* back = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Tab), this);
    connect(back, &QShortcut::activated, this, [this] {
        if (onCtrlTab) onCtrlTab();
    });

    updating_ = true;  // nothing is the user's until the controller is there
    controller_ = std::make_unique<ProgrammingHelp>(host, static_cast<HelpView&>(*this), file);
    updating_ = false;
}

CHelpDialog::~CHelpDialog() = default;

void CHelpDialog::showSubjects(const std::vector<std::string>& subjects) {
    // The previous flag is restored rather than cleared, so a call made during another update
    // leaves updating_ set.
    const bool was = updating_;
    updating_ = true;
    // The combo box and the list get the same subjects in the same order, so one index names the
    // same subject in both.
    subjects_->clear();
    list_->clear();
    for (const std::string& s : subjects) {
        subjects_->addItem(QString::fromStdString(s));
        list_->addItem(QString::fromStdString(s));
    }
    updating_ = was;
}

void CHelpDialog::selectSubject(int index, bool combo) {
    const bool was = updating_;
    updating_ = true;
    list_->setCurrentRow(index);
    list_->scrollToItem(list_->item(index));
    // With combo false only the list moves; the combo box keeps its current index and text.
    if (combo) subjects_->setCurrentIndex(index);
    updating_ = was;
}

void CHelpDialog::setBody(const std::string& text) {
    const bool was = updating_;
    updating_ = true;
    contents_->setPlainText(QString::fromStdString(text));
    updating_ = was;
}

// The body is read back as plain text and converted to UTF-8 by toStdString.
std::string CHelpDialog::body() const { return contents_->toPlainText().toStdString(); }

void CHelpDialog::focusSave() { save_->setFocus(Qt::OtherFocusReason); }

}  // namespace tpx::admin
