#include "tpxadmin/ui/boardtracedialog.h"

#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QGridLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>

namespace tpx::admin {

namespace {
QString qs(std::string_view s) { return QString::fromLatin1(s.data(), static_cast<qsizetype>(s.size())); }
}  // namespace

CBoardTraceDialog::CBoardTraceDialog(const BoardTable& table, QWidget* parent)
    : QDialog(parent), setting_(table) {
    setObjectName("dialog146");
    setWindowTitle("Board Trace Setting");
    // The slot lines are laid out in columns: a fixed-pitch font keeps them straight.
    const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);

    slots_ = new QListWidget(this);
    slots_->setObjectName("1294");
    slots_->setFont(fixed);
    for (const std::string& line : setting_.slotLines()) slots_->addItem(qs(line));
    types_ = new QListWidget(this);
    types_->setObjectName("1295");
    types_->setFont(fixed);
    for (std::string_view name : BoardTraceSetting::typeNames()) types_->addItem(qs(name));

    const QFontMetrics fm(fixed);
    slots_->setMinimumWidth(fm.horizontalAdvance(QString(24, 'M')));
    slots_->setMinimumHeight(fm.lineSpacing() * 12);
    types_->setMinimumWidth(fm.horizontalAdvance(QString(9, 'M')));

    auto* slotsLabel = new QLabel("&Board Config", this);
    slotsLabel->setBuddy(slots_);
    auto* typesLabel = new QLabel("Board &Type", this);
    typesLabel->setBuddy(types_);

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* change = buttons->addButton("C&hange", QDialogButtonBox::AcceptRole);
    change->setObjectName("1");
    change->setDefault(true);
    QPushButton* cancel = buttons->addButton(QDialogButtonBox::Cancel);
    cancel->setObjectName("2");
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* grid = new QGridLayout(this);
    grid->addWidget(slotsLabel, 0, 0);
    grid->addWidget(typesLabel, 0, 1);
    grid->addWidget(slots_, 1, 0);
    grid->addWidget(types_, 1, 1);
    grid->addWidget(buttons, 2, 0, 1, 2);
    grid->setColumnStretch(0, 1);

    connect(slots_, &QListWidget::currentRowChanged, this, &CBoardTraceDialog::slotSelected);
    // A type is chosen only by selecting it (a click, or the arrow keys): focus moving into
    // the list, or a slot shown without a selection, changes nothing. A click on the type
    // already shown chooses it again (a DIDB slot back to plain COB).
    connect(types_, &QListWidget::itemSelectionChanged, this, &CBoardTraceDialog::typeSelected);
    connect(types_, &QListWidget::itemClicked, this, &CBoardTraceDialog::typeSelected);
}

void CBoardTraceDialog::slotSelected(int slot) {
    if (slot < 0) return;
    // Showing the slot's type is not choosing one.
    const QSignalBlocker quiet(types_);
    const std::optional<int> type = setting_.typeIndexFor(slot);
    types_->setCurrentRow(type ? *type : -1);
    if (!type) types_->clearSelection();
}

void CBoardTraceDialog::typeSelected() {
    const QList<QListWidgetItem*> slot = slots_->selectedItems();
    const QList<QListWidgetItem*> type = types_->selectedItems();
    if (slot.isEmpty() || type.isEmpty()) return;
    const int row = slots_->row(slot.front());
    slots_->item(row)->setText(qs(setting_.chooseType(row, types_->row(type.front()))));
}

}  // namespace tpx::admin
