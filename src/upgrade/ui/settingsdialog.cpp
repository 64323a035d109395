/*
 * Builds the Settings dialog and the Warning dialog it can raise. The constructor creates one wait
 * combo and one retry combo per entry of texts.rows and keeps them in waits_ and retries_ by row
 * index. It also adds a three-button trace group whose button ids are the trace levels. showValues
 * pushes a timing vector and a trace level into these widgets, and edited reads them back into a
 * copy of current_; both convert between combo index and value with the same offsets. OK passes
 * the edited values through timingChangeNeedsWarning and, when needed, a modal CWarningDialog, and
 * only then stores them in chosen_ and accepts.
 */
#include "upgrade/ui/settingsdialog.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QVBoxLayout>

#include "upgrade/ui/smalldialogs.h"
#include "upgrade/wizard.h"

namespace tpx::upgrade {

namespace {
// Combo ranges: a waiting time's index is its value minus kWaitMin, so 60 seconds sits at index
// 59. A retry count's index is the count itself, because its combo starts at 0.
constexpr int kWaitMin = 1, kWaitMax = 60, kRetryMax = 10;
// Trace levels 0, 1, 2 by button.
constexpr int kTraceIds[] = {1046, 1027, 1045};
constexpr const char* kTraceLabels[] = {"Print &all the details", "Print all in a s&hort form", "Print &minimum"};
// Level that Set defaults selects; it matches the initial traceLevel of WizardSettings.
constexpr int kDefaultTraceLevel = 2;

// Makes a combo that lists every integer from `from` to `to` inclusive, in rising order, so index
// 0 holds `from`; the object name carries the control id.
QComboBox* list(QWidget* parent, int id, int from, int to) {
    auto* c = new QComboBox(parent);
    c->setObjectName(QString::number(id));
    for (int v = from; v <= to; ++v) c->addItem(QString::number(v));
    return c;
}
}  // namespace

// chosen_ starts equal to current, so a caller that reads chosen() after Cancel gets the unchanged
// values.
CSettingsDialog::CSettingsDialog(const WizardTexts& texts, const WizardSettings& current, QWidget* parent)
    : QDialog(parent), texts_(texts), current_(current), chosen_(current) {
    setObjectName("dialog149");
    setWindowTitle(texts.settingsTitle);
    auto* top = new QVBoxLayout(this);

    // One row per phase: its name, then the waiting time and the retry count in their groups.
    auto* timing = new QHBoxLayout;
    auto* names = new QGroupBox(" ", this);
    auto* namesGrid = new QVBoxLayout(names);
    auto* waitBox = new QGroupBox("Waiting time ( 1 ~ 60 )", this);
    auto* waitGrid = new QGridLayout(waitBox);
    auto* retryBox = new QGroupBox("Retry count ( 0 ~ 10 )", this);
    auto* retryGrid = new QGridLayout(retryBox);
    // Labels, waits and retries are added in the same row order, so row i of each column lines up
    // and waits_[i] and retries_[i] map to timing[i].
    for (std::size_t i = 0; i < texts.rows.size(); ++i) {
        const TimingRow& r = texts.rows[i];
        const int row = static_cast<int>(i);
        auto* wait = list(waitBox, r.waitId, kWaitMin, kWaitMax);
        auto* retry = list(retryBox, r.retryId, 0, kRetryMax);
        auto* label = new QLabel(r.label, names);
        // The buddy lets the label's mnemonic focus the wait combo. The minimum height keeps the
        // label column level with the combo rows, because the labels sit in a separate box.
        label->setBuddy(wait);
        label->setMinimumHeight(wait->sizeHint().height());
        namesGrid->addWidget(label);
        waitGrid->addWidget(wait, row, 0);
        waitGrid->addWidget(new QLabel("Sec.", waitBox), row, 1);
        retryGrid->addWidget(retry, row, 0);
        retryGrid->addWidget(new QLabel("times", retryBox), row, 1);
        waits_.push_back(wait);
        retries_.push_back(retry);
    }
    timing->addWidget(names);
    timing->addWidget(waitBox);
    timing->addWidget(retryBox);
    top->addLayout(timing);

    auto* traceBox = new QGroupBox("Trace data contents", this);
    auto* traceRow = new QHBoxLayout(traceBox);
    trace_ = new QButtonGroup(this);
    // The loop index is both the trace level and the button id, which showValues and edited rely
    // on through button() and checkedId().
    for (int level = 0; level < 3; ++level) {
        auto* b = new QRadioButton(kTraceLabels[level], traceBox);
        b->setObjectName(QString::number(kTraceIds[level]));
        trace_->addButton(b, level);
        traceRow->addWidget(b);
    }
    top->addWidget(traceBox);

    auto* buttons = new QHBoxLayout;
    auto* ok = new QPushButton("OK", this);
    ok->setObjectName("1");
    ok->setDefault(true);
    auto* cancel = new QPushButton("Cancel", this);
    cancel->setObjectName("2");
    auto* defaults = new QPushButton("&Set defaults", this);
    defaults->setObjectName("3");
    // Keeps Set defaults from becoming the Enter button while it has focus, so Enter still goes to
    // OK.
    defaults->setAutoDefault(false);
    buttons->addWidget(defaults);
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    top->addLayout(buttons);
    connect(ok, &QPushButton::clicked, this, &CSettingsDialog::ok);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // Only refills the widgets; nothing is stored until OK, and Cancel still keeps current_.
    connect(defaults, &QPushButton::clicked, this, [this] { showValues(texts_.defaults, kDefaultTraceLevel); });

    showValues(current.timing, current.traceLevel);
}

// Fills rows up to the shorter of the two lengths and leaves any extra rows as they are. For
// example, wait 30 with 3 retries selects index 29 in the wait combo and index 3 in the retry
// combo. A trace level with no button, such as -1 or 5, leaves the radio selection unchanged.
void CSettingsDialog::showValues(const std::vector<Phase>& timing, int traceLevel) {
    for (std::size_t i = 0; i < waits_.size() && i < timing.size(); ++i) {
        waits_[i]->setCurrentIndex(timing[i].wait - kWaitMin);
        retries_[i]->setCurrentIndex(timing[i].retries);
    }
    if (auto* b = trace_->button(traceLevel)) b->setChecked(true);
}

// Starts from current_, so testMethod keeps its value. Each row is rebuilt by reversing the index
// offsets; for example, wait index 29 gives 30 seconds. With no trace button checked, checkedId is
// -1 and the old level is kept.
WizardSettings CSettingsDialog::edited() const {
    WizardSettings s = current_;
    for (std::size_t i = 0; i < waits_.size(); ++i)
        s.timing[i] = Phase{waits_[i]->currentIndex() + kWaitMin, retries_[i]->currentIndex()};
    s.traceLevel = trace_->checkedId() < 0 ? current_.traceLevel : trace_->checkedId();
    return s;
}

// If the warning is declined, the method returns without accepting, so the dialog stays open with
// the edits. Otherwise the values go to chosen_ before accept(), so they are ready when exec
// returns.
void CSettingsDialog::ok() {
    const WizardSettings s = edited();
    if (timingChangeNeedsWarning(current_.timing, s.timing, texts_.defaults)) {
        CWarningDialog warning(this);
        if (warning.exec() != QDialog::Accepted) return;  // back to the values as edited
    }
    chosen_ = s;
    accept();
}

// The modal confirmation that CSettingsDialog::ok shows: Yes accepts, and No, Escape or closing
// counts as a refusal.
CWarningDialog::CWarningDialog(QWidget* parent) : QDialog(parent) {
    setObjectName("dialog150");
    setWindowTitle(" Remote SW Upgrade");
    auto* top = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    auto* icon = new QLabel(this);
    icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(32, 32));
    row->addWidget(icon, 0, Qt::AlignTop);
    auto* text = new QVBoxLayout;
    auto* head = new QLabel("!! Warning !!", this);
    head->setAlignment(Qt::AlignCenter);
    QFont bold = head->font();
    bold.setBold(true);
    head->setFont(bold);
    text->addWidget(head);
    text->addWidget(new QLabel(" The change of default values might cause", this));
    text->addWidget(new QLabel("serious problems to the remote system.", this));
    text->addSpacing(8);
    text->addWidget(new QLabel("Do you want to change the default values?", this));
    row->addLayout(text);
    top->addLayout(row);
    top->addLayout(yesNoButtons(this, false));  // Enter does not confirm the change it warns of
}

}  // namespace tpx::upgrade
