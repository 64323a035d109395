/*
 * Builds a fixed-size modeless dialog that a SubFunction controller drives through the
 * SubFunctionView interface; button clicks, popup-menu actions, Escape and the close box go back
 * to that controller. An event filter catches focus moves between the run-time edits and stores
 * them in pending_. drain hands them over in order, either from one queued call after Qt has
 * finished the move or first thing in each button handler, so the controller sees leaves and
 * entries before the click. showControls rebuilds the page from PageControl records, kept by
 * position in controls_. Once destroyWindow or the destructor sets destroying_, alive() is false
 * and no further calls reach the controller.
 */
#include "tpxadmin/ui/subfunctiondialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>
#include <QValidator>

#include "common/sitetext.h"
#include "tpxadmin/ui/promptdialogs.h"

namespace tpx::admin {

namespace {

constexpr int kWidth = 612;
// Buttons start at 70 + 264 + 10 = 344, and the height of 380 leaves 10 pixels below the 26-pixel
// buttons.
constexpr int kButtonsTop = 70 + 22 * 12 + 10;
constexpr int kHeight = kButtonsTop + 26 + 10;

QString siteText(const std::string& s) { return QString::fromStdString(siteTextToUtf8(s)); }
// A text shown on a button: its own ampersands are no mnemonics.
QString buttonText(const std::string& s) { return siteText(s).replace('&', "&&"); }
// PixelRect's right and bottom lie one past the area, while this QRect constructor takes inclusive
// corners; a left of 10 and a right of 110 give a width of 100.
QRect rectOf(const PixelRect& r) { return QRect(QPoint(r.left, r.top), QPoint(r.right - 1, r.bottom - 1)); }

// Typing keeps an edit to what its field takes: digits of a number, characters a name can
// hold, keys of a key text, each up to the field's width.
class FieldValidator : public QValidator {
public:
    FieldValidator(const PageControl& c, int model, QObject* parent)
        : QValidator(parent), control_(c.control), width_(c.width), model_(model) {}
    // Fits accepts the text and Partial lets typing go on; anything else rejects the keystroke, so
    // the edit keeps its previous text. The cursor position is not used.
    State validate(QString& input, int&) const override {
        switch (fieldFit(control_, width_, model_, input.toStdString())) {
            case FieldFit::Fits: return Acceptable;
            case FieldFit::Partial: return Intermediate;
            case FieldFit::No: break;
        }
        return Invalid;
    }

private:
    char control_;
    int width_;
    int model_;
};

struct PopupKeyItem {
    const char* text;
    SubFunction::PopupKey key;
};
// Menu 107.
constexpr PopupKeyItem kPopupKeys[] = {
    {"&Trans/PGM", SubFunction::PopupKey::TransPgm}, {"&Speed", SubFunction::PopupKey::Speed},
    {"&Conf", SubFunction::PopupKey::Conf},          {"Call&Bk", SubFunction::PopupKey::CallBack},
    {"&DND", SubFunction::PopupKey::Dnd},            {"&Hold", SubFunction::PopupKey::Hold},
    {"&Redial", SubFunction::PopupKey::Redial},
};

}  // namespace

// The controller is made last, once every widget it can reach through SubFunctionView exists; the
// display is capped at 58 pixels high.
CSubFunctionDialog::CSubFunctionDialog(ProgramHost& host, const SubFunctionSetup& setup, QWidget* parent)
    : QDialog(parent), model_(host.modelCode()) {
    setObjectName("dialog141");
    setModal(false);
    display_ = makeDisplayEdit(this, 1256);
    display_->setGeometry(8, 8, kWidth - 16, std::min(display_->height(), 58));

    next_ = new QPushButton("&Next", this);
    next_->setObjectName("1261");
    next_->setAutoDefault(false);
    next_->setGeometry(8, kButtonsTop, 88, 26);
    ok_ = new QPushButton("OK", this);
    ok_->setObjectName("1");
    ok_->setDefault(true);
    // OK sits at 612 - 192 = 420 and Exit at 612 - 96 = 516, each 88 wide with 8 pixels between
    // them and the right edge.
    ok_->setGeometry(kWidth - 2 * (88 + 8), kButtonsTop, 88, 26);
    exit_ = new QPushButton("E&xit", this);
    exit_->setObjectName("2");
    exit_->setAutoDefault(false);
    exit_->setGeometry(kWidth - 88 - 8, kButtonsTop, 88, 26);
    setFixedSize(kWidth, kHeight);

    connect(ok_, &QPushButton::clicked, this, [this] {
        if (!alive()) return;
        // The focus place is taken before drain, since the controller calls that drain makes can
        // move the focus.
        const FocusPlace before = placeOf(QApplication::focusWidget());
        drain();
        if (alive()) controller_->okPressed(before);
    });
    connect(exit_, &QPushButton::clicked, this, [this] {
        drain();
        if (alive()) controller_->exitPressed();
    });
    connect(next_, &QPushButton::clicked, this, [this] {
        drain();
        if (alive()) controller_->nextPressed();
    });

    popup_ = new QMenu(this);
    popup_->setObjectName("menu107");
    for (const PopupKeyItem& item : kPopupKeys) {
        QAction* a = popup_->addAction(item.text);
        // Object names drop the mnemonic marks: "&Trans/PGM" becomes "Trans/PGM".
        a->setObjectName(QString(item.text).remove('&'));
        connect(a, &QAction::triggered, this, [this, key = item.key] {
            drain();
            if (alive()) controller_->popupKey(key);
        });
    }
    auto* help = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Tab), this);
    connect(help, &QShortcut::activated, this, [this] {
        if (onCtrlTab) onCtrlTab();
    });

    controller_ = std::make_unique<SubFunction>(host, static_cast<SubFunctionView&>(*this), setup);
}

// Setting destroying_ first stops focus events raised during teardown from reaching the
// controller.
CSubFunctionDialog::~CSubFunctionDialog() {
    destroying_ = true;
    for (auto& [position, w] : controls_) w->removeEventFilter(this);
}

// The window is shown before the controller opens, so the controller finds visible widgets.
void CSubFunctionDialog::start() {
    show();
    controller_->open();
}

QWidget* CSubFunctionDialog::control(int position) const {
    auto it = controls_.find(position);
    return it == controls_.end() ? nullptr : it->second;
}

// Linear search; null and any widget outside the current page give -1.
int CSubFunctionDialog::positionOf(QObject* w) const {
    for (const auto& [position, c] : controls_)
        if (c == w) return position;
    return -1;
}

FocusPlace CSubFunctionDialog::placeOf(QWidget* w) const {
    if (w == ok_) return FocusPlace::Ok;
    if (w == exit_) return FocusPlace::Exit;
    if (w == next_) return FocusPlace::Next;
    // Only page line edits count as Field; a check box or radio button at a page position falls
    // through to Other.
    if (qobject_cast<QLineEdit*>(w) && positionOf(w) >= 0) return FocusPlace::Field;
    return FocusPlace::Other;
}

bool CSubFunctionDialog::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::FocusIn && event->type() != QEvent::FocusOut) return QDialog::eventFilter(watched, event);
    const int position = positionOf(watched);
    auto* edit = qobject_cast<QLineEdit*>(watched);
    // Buttons, null positions and a dialog being destroyed pass straight to the base class.
    if (position < 0 || !edit || !alive()) return QDialog::eventFilter(watched, event);
    const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
    if (event->type() == QEvent::FocusIn) {
        // Whatever brought the focus (a click, Tab, the window coming back after a question
        // or a first activation without a window manager), a field that is not the entered
        // one is entered now. A field the focus moved to while the window was inactive
        // leaves the one entered before.
        if (entered_ != position) {
            // The previously entered field gets a leave queued ahead of the new entry, with Field
            // as its destination.
            if (entered_ >= 0)
                if (auto* before = qobject_cast<QLineEdit*>(control(entered_)))
                    queue({false, entered_, before->text().toStdString(), FocusPlace::Field, false});
            entered_ = position;
            queue({true, position, {}, FocusPlace::Field, false});
        }
    } else if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) {
        // The window losing activation (a message box, another window, a popup menu) is no
        // leaving: the field stays entered until the focus really moves on.
        if (entered_ == position) entered_ = -1;
        // The destination is read from the focus widget now, so the controller learns whether the
        // focus went to OK, Exit, Next or another field.
        queue({false, position, edit->text().toStdString(), placeOf(QApplication::focusWidget()), false});
    }
    return QDialog::eventFilter(watched, event);
}

// At most one queued drain is posted at a time. The flag is cleared before that drain runs, so
// changes queued while it works post a new one.
void CSubFunctionDialog::queue(FocusChange change) {
    pending_.push_back(std::move(change));
    if (drainPosted_) return;
    drainPosted_ = true;
    QMetaObject::invokeMethod(this, [this] {
        drainPosted_ = false;
        drain();
    }, Qt::QueuedConnection);
}

void CSubFunctionDialog::drain() {
    // A controller call can run a nested event loop (a question) that queues and drains again; the
    // guard lets the outer loop deliver those changes in order instead.
    if (draining_) return;
    draining_ = true;
    while (!pending_.empty() && alive()) {
        FocusChange c = std::move(pending_.front());
        pending_.pop_front();
        if (c.entered) {
            // Stale entries are dropped, but every leave is delivered, with the text the edit had
            // when it lost focus.
            if (!c.stale) controller_->fieldEntered(c.position);
        } else {
            controller_->fieldLeft(c.position, c.text, c.to);
        }
    }
    draining_ = false;
}

void CSubFunctionDialog::buttonClicked(int position) {
    drain();
    if (alive()) controller_->buttonClicked(position);
}

// Escape does not close the dialog; it counts as Exit, and the window goes only when the
// controller calls destroyWindow.
void CSubFunctionDialog::reject() {
    if (!alive()) return;
    drain();
    if (alive()) controller_->exitPressed();
}

void CSubFunctionDialog::closeEvent(QCloseEvent* event) {
    if (!alive()) {
        event->accept();
        return;
    }
    // The close box is ignored and treated as Exit; only a dialog already being destroyed accepts
    // the close.
    event->ignore();
    reject();
}

void CSubFunctionDialog::contextMenuEvent(QContextMenuEvent* event) {
    if (!alive()) return;
    // A menu opened from the keyboard appears 5 pixels inside the dialog's top-left corner.
    const QPoint at = event->reason() == QContextMenuEvent::Mouse ? event->globalPos() : mapToGlobal(QPoint(5, 5));
    popup_->popup(at);
}

void CSubFunctionDialog::setTitle(const std::string& title) { setWindowTitle(siteText(title)); }

void CSubFunctionDialog::setDisplay(const std::string& text) { display_->setPlainText(displayLinesText(text)); }

void CSubFunctionDialog::showControls(const std::vector<PageControl>& page) {
    // The focus leaves the old page first (the engine has let go of its fields).
    if (positionOf(QApplication::focusWidget()) >= 0) (ok_->isVisible() ? ok_ : exit_)->setFocus(Qt::OtherFocusReason);
    for (auto& [position, w] : controls_) {
        w->removeEventFilter(this);
        w->hide();
        // deleteLater is used because this can be reached from the clicked signal of one of these
        // very buttons.
        w->deleteLater();
    }
    for (QLabel* l : labels_) {
        l->hide();
        l->deleteLater();
    }
    controls_.clear();
    labels_.clear();
    pending_.clear();
    entered_ = -1;

    QWidget* previous = nullptr;
    for (const PageControl& c : page) {
        QWidget* w = nullptr;
        if (c.kind == PageControl::Kind::Edit) {
            auto* e = new QLineEdit(this);
            e->setMaxLength(static_cast<int>(fieldMaxLength(c.control, c.width)));
            // The validator is parented to the edit, so it goes with it.
            e->setValidator(new FieldValidator(c, model_, e));
            e->setContextMenuPolicy(Qt::NoContextMenu);  // right button: menu 107
            e->installEventFilter(this);
            auto* label = new QLabel(siteText(c.text), this);
            label->setGeometry(rectOf(c.labelRect));
            label->show();
            labels_.push_back(label);
            w = e;
        } else {
            QAbstractButton* b = c.kind == PageControl::Kind::Check ? static_cast<QAbstractButton*>(new QCheckBox(this))
                                                                   : new QRadioButton(this);
            b->setText(buttonText(c.text));
            b->setChecked(c.checked);
            // The position is captured by value; the lambda outlives the PageControl it came from.
            connect(b, &QAbstractButton::clicked, this, [this, position = c.position] { buttonClicked(position); });
            w = b;
        }
        w->setObjectName(QString::number(kFirstControlId + c.position));
        QRect r = rectOf(c.rect);
        if (c.kind == PageControl::Kind::Edit) {
            // Room for the field's characters in the font in use: a narrow field grows to
            // the left of its place, up to its label.
            const int needed = w->fontMetrics().averageCharWidth() * std::max(c.width, 1) + 10;
            // With an average character width of 7 and a width of 12, needed is 94. A 60-pixel
            // rect spanning 200 to 259 gets left max(260 - 94, label left + 40); for a label at
            // 150 that is 190.
            if (r.width() < needed) r.setLeft(std::max(r.right() + 1 - needed, c.labelRect.left + 40));
        }
        w->setGeometry(r);
        w->show();
        // Tab order follows the page order, then Next, OK and Exit; with an empty page it is left
        // alone.
        if (previous) setTabOrder(previous, w);
        previous = w;
        controls_[c.position] = w;
    }
    if (previous) {
        setTabOrder(previous, next_);
        setTabOrder(next_, ok_);
        setTabOrder(ok_, exit_);
    }
}

std::string CSubFunctionDialog::fieldText(int position) const {
    auto* e = qobject_cast<QLineEdit*>(control(position));
    return e ? e->text().toStdString() : std::string();
}

void CSubFunctionDialog::setFieldText(int position, const std::string& text) {
    if (auto* e = qobject_cast<QLineEdit*>(control(position))) e->setText(QString::fromStdString(text));
}

void CSubFunctionDialog::setChecked(int position, bool checked) {
    auto* b = qobject_cast<QAbstractButton*>(control(position));
    // Missing controls, line edits and buttons already in the wanted state are left untouched.
    if (!b || b->isChecked() == checked) return;
    // A checked radio button of a group does not let go by itself.
    const bool exclusive = b->autoExclusive();
    // With auto-exclusivity off, a checked radio button can be unchecked directly; the group
    // setting is restored afterwards.
    b->setAutoExclusive(false);
    b->setChecked(checked);
    b->setAutoExclusive(exclusive);
}

// Queued entries are marked stale and entered_ is cleared when it matches one of them, so the
// focus arriving at the target counts as a fresh entry even if it is that same field.
void CSubFunctionDialog::focusControl(int position) {
    // The engine takes the focus where it wants it: fields entered before that are passed.
    for (FocusChange& c : pending_) {
        if (!c.entered) continue;
        c.stale = true;
        if (c.position == entered_) entered_ = -1;
    }
    if (QWidget* w = control(position)) w->setFocus(Qt::OtherFocusReason);
}

void CSubFunctionDialog::focusOk() {
    if (ok_->isVisible()) ok_->setFocus(Qt::OtherFocusReason);
}

void CSubFunctionDialog::setNextButton(bool visible, const std::string& text) {
    // Only the exact text "Prev" shows Prev; any other text shows Next.
    next_->setText(text == "Prev" ? "&Prev" : "&Next");
    next_->setVisible(visible);
}

void CSubFunctionDialog::setOkButton(bool visible, const std::string& text) {
    ok_->setText(text == "Save" ? "&Save" : QString::fromStdString(text));
    ok_->setVisible(visible);
    ok_->setEnabled(visible);
    // OK is the default button only while shown, so Enter presses nothing when it is hidden.
    ok_->setDefault(visible);
}

// Pending changes are cleared and deletion is deferred, so the controller call that asked for this
// returns before the controller, owned by this dialog, is destroyed.
void CSubFunctionDialog::destroyWindow() {
    destroying_ = true;
    pending_.clear();
    hide();
    deleteLater();
}

}  // namespace tpx::admin
