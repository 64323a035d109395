/*
 * Builds the modeless keyset administration window: a drawn keyset (display, feature keys, dial
 * pad, hold key and lamp-lit flexible buttons) beside a command list and a hot-key panel. The
 * window is the KeysetAdminView of a KeysetAdmin controller it owns. Every button click goes to
 * the controller by its control number, and key presses on the dialog, the list and the buttons
 * are turned into HotKey values and offered to the controller first. The controller writes
 * captions, lamps, display, hints and focus back through the view methods, and alive() gates every
 * handler.
 */
#include "tpxadmin/ui/keysetadmindialog.h"

#include <QCloseEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "common/sitetext.h"
#include "platform/ui/widgets.h"
#include "tpxadmin/ui/commandtreedialog.h"
#include "tpxadmin/ui/promptdialogs.h"

namespace tpx::admin {

namespace {

QString siteText(const std::string& s) { return QString::fromStdString(siteTextToUtf8(s)); }

// The keyset's look: a dark body, light keys, a green display, red lamps.
constexpr const char* kKeysetStyle = R"(
QFrame#keysetBody { background: #3b3f45; border: 1px solid #1e2024; border-radius: 16px; }
QFrame#keysetBody QLabel { color: #c9ced6; }
QFrame#keysetBody QPushButton {
    background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #f4f4f1, stop:1 #d9d9d4);
    color: #15171a; border: 1px solid #141518; border-radius: 5px; padding: 2px 6px; }
QFrame#keysetBody QPushButton:pressed { background: #b9bab5; }
QFrame#keysetBody QPushButton:focus { border: 2px solid #58a6ff; }
QFrame#keysetBody QPushButton[role="flex"] { text-align: left; padding-left: 6px; }
QFrame#keysetBody QPushButton[role="feature"] {
    background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #c9ced6, stop:1 #a9afb8); }
QFrame#keysetBody QPushButton[role="hold"] { color: #b01818; font-weight: bold; }
QFrame#keysetBody QPushButton[role="pgm"] { color: #0b4ea2; font-weight: bold; }
QPlainTextEdit#1415 { background: #b7c99a; color: #10180a; border: 3px solid #23262b; border-radius: 4px; }
)";

// A lamp beside a flexible button's caption: dark when off, lit red when on.
QIcon lampIcon() {
    // Four pixmaps are registered so the lamp follows the button's checked state in both Normal
    // and Active modes: dark when Off, lit when On.
    auto lamp = [](bool on) {
        QPixmap pm(12, 12);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QColor(30, 10, 10));
        QRadialGradient g(QPointF(4.5, 4.5), 6);
        g.setColorAt(0, on ? QColor(255, 190, 160) : QColor(110, 60, 60));
        g.setColorAt(1, on ? QColor(235, 30, 20) : QColor(60, 25, 25));
        p.setBrush(g);
        p.drawEllipse(QRectF(1, 1, 10, 10));
        return pm;
    };
    QIcon icon;
    icon.addPixmap(lamp(false), QIcon::Normal, QIcon::Off);
    icon.addPixmap(lamp(true), QIcon::Normal, QIcon::On);
    icon.addPixmap(lamp(false), QIcon::Active, QIcon::Off);
    icon.addPixmap(lamp(true), QIcon::Active, QIcon::On);
    return icon;
}

// A dial key: its digit large, the letters of the key's name characters small below it.
// The button's text stays the digit alone.
class CDialKey : public QPushButton {
public:
    CDialKey(const QString& digit, const QString& letters, QWidget* parent)
        : QPushButton(digit, parent), letters_(letters) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QStylePainter p(this);
        QStyleOptionButton opt;
        initStyleOption(&opt);
        // The caption is cleared from the style option so the style draws only the key face; the
        // digit and the letters are then painted by hand.
        opt.text.clear();
        p.drawControl(QStyle::CE_PushButton, opt);
        QFont big = font();
        big.setPointSizeF(big.pointSizeF() * 1.35);
        big.setBold(true);
        p.setFont(big);
        p.setPen(QColor(21, 23, 26));
        QRect r = rect();
        if (letters_.isEmpty()) {
            p.drawText(r, Qt::AlignCenter, text());
            return;
        }
        // For a 46-pixel key, the digit is bottom-aligned in a box from y 1 to y 30, and the
        // letters are top-aligned from y 27 (46 * 2 / 3 - 3).
        p.drawText(r.adjusted(0, 1, 0, -r.height() / 3), Qt::AlignHCenter | Qt::AlignBottom, text());
        QFont small = font();
        small.setPointSizeF(small.pointSizeF() * 0.75);
        p.setFont(small);
        p.setPen(QColor(70, 74, 80));
        p.drawText(r.adjusted(0, r.height() * 2 / 3 - 3, 0, -2), Qt::AlignHCenter | Qt::AlignTop, letters_);
    }

private:
    QString letters_;
};

}  // namespace

std::optional<HotKey> hotKeyOf(const QKeyEvent& e) {
    const Qt::KeyboardModifiers m = e.modifiers();
    if (m & (Qt::AltModifier | Qt::MetaModifier)) return std::nullopt;  // mnemonics and the desktop's
    HotKey k;
    k.shift = m & Qt::ShiftModifier;
    k.ctrl = m & Qt::ControlModifier;
    const int key = e.key();
    using Key = HotKey::Key;
    // Function keys map to 1 through 12, digits to 0 through 9, and letters to their uppercase
    // character; for example F3 gives Function 3 and the Q key gives Character 'Q', because Qt
    // reports the same letter key code with or without Shift.
    if (key >= Qt::Key_F1 && key <= Qt::Key_F12) {
        k.key = Key::Function;
        k.value = key - Qt::Key_F1 + 1;
    } else if (key >= Qt::Key_0 && key <= Qt::Key_9) {
        k.key = Key::Digit;
        k.value = key - Qt::Key_0;
    } else if (key >= Qt::Key_A && key <= Qt::Key_Z) {
        k.key = Key::Character;
        k.value = 'A' + (key - Qt::Key_A);
    } else if (key == Qt::Key_NumberSign || key == Qt::Key_Asterisk) {
        // "#" and "*" as the keyboard types them (Shift+3 and Shift+8 on a US layout, the
        // numeric keypad's "*").
        k.key = Key::Character;
        k.value = key == Qt::Key_NumberSign ? '#' : '*';
    } else {
        switch (key) {
            case Qt::Key_PageUp: k.key = Key::PageUp; break;
            case Qt::Key_PageDown: k.key = Key::PageDown; break;
            case Qt::Key_Backspace: k.key = Key::Backspace; break;
            case Qt::Key_Return:
            case Qt::Key_Enter: k.key = Key::Enter; break;
            case Qt::Key_Space: k.key = Key::Space; break;
            case Qt::Key_Escape: k.key = Key::Escape; break;
            case Qt::Key_End: k.key = Key::End; break;
            case Qt::Key_Home: k.key = Key::Home; break;
            case Qt::Key_Tab: k.key = Key::Tab; break;
            // Any other key is no hot key and is left to normal handling.
            default: return std::nullopt;
        }
    }
    return k;
}

CKeysetAdminDialog::CKeysetAdminDialog(KeysetAdminHost& host, bool connected, QWidget* parent) : QDialog(parent) {
    setObjectName("dialog168");
    setModal(false);
    // The rules are scoped under the keysetBody frame so the side list and panel keep the normal
    // look; the role property set on buttons in buildKeyset picks the flex, feature, hold and pgm
    // variants.
    setStyleSheet(kKeysetStyle);

    list_ = new QTreeWidget(this);
    list_->setObjectName(QString::number(kCommandList));
    list_->setHeaderHidden(true);
    list_->setIconSize(QSize(16, 16));
    list_->setUniformRowHeights(true);
    auto* listLabel = new QLabel("&Command List:", this);
    listLabel->setBuddy(list_);
    hints_ = new QPlainTextEdit(this);
    hints_->setObjectName(QString::number(kHotKeyText));
    hints_->setReadOnly(true);
    hints_->setFocusPolicy(Qt::NoFocus);
    hints_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    hints_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Eleven lines of hot keys, fewer on a small screen.
    hints_->setMaximumHeight(hints_->fontMetrics().lineSpacing() * 11 + 12);
    hints_->setMinimumHeight(hints_->fontMetrics().lineSpacing() * 3 + 12);

    auto* side = new QVBoxLayout;
    side->addWidget(listLabel);
    side->addWidget(list_, 1);
    side->addWidget(new QLabel("Hot keys", this));
    side->addWidget(hints_);

    auto* top = new QHBoxLayout(this);
    top->addWidget(scrollingWhenSmall(buildKeyset(), this), 0);
    top->addLayout(side, 1);
    list_->setMinimumWidth(200);

    connect(list_, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
        if (alive()) controller_->selectionChanged(item ? item->text(0).toStdString() : std::string());
    });
    connect(list_, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) {
        // An item with children opens and closes as a tree does.
        if (alive() && item && item->childCount() == 0) controller_->activateSelected();
    });
    // The filter sits on the dialog, the list and every button, so the controller sees a key
    // before the focused widget acts on it; Space, for example, would otherwise press a focused
    // button.
    installEventFilter(this);
    list_->installEventFilter(this);
    // buttons_ is already full here, since buildKeyset ran when the top layout was filled.
    for (auto& [control, b] : buttons_) b->installEventFilter(this);
    setTabOrder(list_, buttons_.at(flexButton(1)));

    // Made after every widget and filter exists, so its first view calls find them.
    controller_ = std::make_unique<KeysetAdmin>(host, static_cast<KeysetAdminView&>(*this), connected);
    // The window is at least 940 by 500 pixels, or the size hint where that is larger in a
    // direction.
    resize(std::max(sizeHint().width(), 940), std::max(sizeHint().height(), 500));
    fitToScreen(this);
}

CKeysetAdminDialog::~CKeysetAdminDialog() {
    // The filters are taken off the list and buttons, which Qt deletes only after this body runs,
    // so eventFilter is not reached on a half-destroyed dialog.
    destroying_ = true;
    for (auto& [control, b] : buttons_) b->removeEventFilter(this);
    list_->removeEventFilter(this);
}

QAbstractButton* CKeysetAdminDialog::addButton(int control, QWidget* parent, const QString& text) {
    QPushButton* b = nullptr;
    // Dial keys become CDialKey at a fixed 56 by 46 pixels. kDialZero takes letters entry 0, and
    // the other dial keys take entry control - kDialOne + 1, which is read only when control is at
    // most kDialOne + 8; keys above that get no letters.
    if (control >= kDialZero && control <= kDialHash) {
        static const char* const kLetters[] = {"", "QZ.", "ABC", "DEF", "GHI", "JKL", "MNO", "PRS", "TUV", "WXY"};
        const int digit = control == kDialZero ? 0 : control - kDialOne + 1;
        b = new CDialKey(text, control <= kDialOne + 8 ? kLetters[digit] : "", parent);
        b->setFixedSize(56, 46);
    } else {
        b = new QPushButton(text, parent);
        b->setMinimumHeight(26);
    }
    b->setObjectName(QString::number(control));
    // With autoDefault off, a focused key never becomes the dialog's default button.
    b->setAutoDefault(false);
    b->setFocusPolicy(Qt::StrongFocus);
    connect(b, &QPushButton::clicked, this, [this, control] {
        if (alive()) controller_->click(control);
    });
    // A control number added twice keeps only the last button in buttons_.
    buttons_[control] = b;
    return b;
}

QWidget* CKeysetAdminDialog::buildKeyset() {
    auto* body = new QFrame(this);
    body->setObjectName("keysetBody");
    auto* grid = new QGridLayout(body);
    grid->setContentsMargins(18, 16, 18, 18);
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(10);

    display_ = makeDisplayEdit(body, kPromptEdit);
    display_->setFont([&] {
        QFont f = display_->font();
        f.setPointSizeF(f.pointSizeF() * 1.2);
        f.setBold(true);
        return f;
    }());
    const QFontMetrics m(display_->font());
    // The display's height fits two lines plus both frame widths and 14 pixels; its width fits 24
    // 'M' characters.
    display_->setFixedHeight(2 * m.lineSpacing() + 2 * display_->frameWidth() + 14);
    display_->setMinimumWidth(m.horizontalAdvance(QString(24, 'M')) + 2 * display_->frameWidth() + 16);
    grid->addWidget(display_, 0, 0, 1, 2);

    // Left: the feature keys over the dial pad and the volume and hold keys.
    auto* left = new QGridLayout;
    left->setSpacing(6);
    // Ten feature keys in two rows of five are added with empty text; TransPgm is styled as "pgm"
    // and the rest as "feature".
    const int features[2][5] = {{kButtonSpeed, kButtonRedial, kButtonConf, kButtonFlash, kButtonMute},
                                {kButtonDnd, kButtonCallBack, kButtonIcm, kButtonTransPgm, kButtonMon}};
    for (int r = 0; r < 2; ++r) {
        for (int c = 0; c < 5; ++c) {
            QAbstractButton* b = addButton(features[r][c], body, {});
            b->setProperty("role", features[r][c] == kButtonTransPgm ? "pgm" : "feature");
            b->setMinimumWidth(72);
            left->addWidget(b, r, c);
        }
    }
    auto* pad = new QGridLayout;
    pad->setHorizontalSpacing(10);
    pad->setVerticalSpacing(8);
    // Digits 1 to 9 fill a 3 by 3 pad at row (d-1)/3 and column (d-1)%3, e.g. 5 goes to row 1,
    // column 1; '*', 0 and '#' make row 3.
    for (int d = 1; d <= 9; ++d) pad->addWidget(addButton(dialButton(d), body, QString::number(d)), (d - 1) / 3, (d - 1) % 3);
    pad->addWidget(addButton(kDialStar, body, "*"), 3, 0);
    pad->addWidget(addButton(kDialZero, body, "0"), 3, 1);
    pad->addWidget(addButton(kDialHash, body, "#"), 3, 2);
    auto* keys = new QVBoxLayout;
    keys->setSpacing(6);
    for (int control : {kButtonUp, kButtonDown}) {
        QAbstractButton* b = addButton(control, body, {});
        b->setProperty("role", "feature");
        keys->addWidget(b);
    }
    keys->addStretch(1);
    QAbstractButton* hold = addButton(kButtonHold, body, {});
    hold->setProperty("role", "hold");
    hold->setMinimumHeight(40);
    keys->addWidget(hold);
    auto* lower = new QHBoxLayout;
    lower->addStretch(1);
    lower->addLayout(pad);
    lower->addSpacing(22);
    lower->addLayout(keys);
    lower->addStretch(1);
    // Row 2 is an empty 14-pixel gap between the feature rows and the pad.
    left->setRowMinimumHeight(2, 14);
    left->addLayout(lower, 3, 0, 1, 5);
    left->setRowStretch(4, 1);
    grid->addLayout(left, 1, 0, Qt::AlignTop);

    // Right: the 24 flexible buttons with their lamps, two columns of twelve.
    auto* flex = new QGridLayout;
    flex->setHorizontalSpacing(8);
    flex->setVerticalSpacing(3);
    const QIcon lamp = lampIcon();
    for (int n = 1; n <= kFlexButtons; ++n) {
        QAbstractButton* b = addButton(flexButton(n), body, {});
        b->setProperty("role", "flex");
        // Checkable so the lamp icon's On pixmap shows when setLamp checks the button; a click
        // also toggles the checked state.
        b->setCheckable(true);
        b->setIcon(lamp);
        b->setIconSize(QSize(12, 12));
        b->setMinimumWidth(104);
        b->setMinimumHeight(24);
        // Column-major: buttons 1 to 12 fill the first column and 13 onwards the second, e.g.
        // button 14 sits in row 1, column 1.
        flex->addWidget(b, (n - 1) % 12, (n - 1) / 12);
    }
    grid->addLayout(flex, 1, 1);
    return body;
}

QAbstractButton* CKeysetAdminDialog::button(int control) const {
    auto it = buttons_.find(control);
    // An unknown control number gives nullptr, which each view method below checks.
    return it == buttons_.end() ? nullptr : it->second;
}

bool CKeysetAdminDialog::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress && alive()) {
        if (auto key = hotKeyOf(*static_cast<QKeyEvent*>(event))) {
            // Only keys the controller reports as handled are swallowed; the rest go on to the
            // watched widget.
            if (controller_->hotKey(*key)) return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void CKeysetAdminDialog::reject() {
    if (alive()) controller_->close();
}

void CKeysetAdminDialog::closeEvent(QCloseEvent* event) {
    if (!alive()) {
        event->accept();
        return;
    }
    // Ignored so the window stays open; closing is left to the controller.
    event->ignore();
    controller_->close();
}

void CKeysetAdminDialog::setTitle(const std::string& title) { setWindowTitle(QString::fromStdString(title)); }

void CKeysetAdminDialog::showCommandList(const std::vector<TreeNode>& nodes) {
    fillCommandTree(list_, nodes);
    // The items fillCommandTree returns are not kept here, and the refilled list has no current
    // item.
    list_->setCurrentItem(nullptr);
    list_->clearSelection();
}

// Doubling each '&' makes a caption such as "A&B" show literally instead of marking B as a
// mnemonic.
void CKeysetAdminDialog::setCaption(int control, const std::string& text) {
    // A site's caption is no mnemonic.
    if (QAbstractButton* b = button(control)) b->setText(siteText(text).replace('&', "&&"));
}

// Carriage returns are dropped so CR LF hint text shows single line ends.
void CKeysetAdminDialog::setHints(const std::string& text) { hints_->setPlainText(siteText(text).remove('\r')); }

void CKeysetAdminDialog::setDisplay(const std::string& text) { display_->setPlainText(displayLinesText(text)); }

void CKeysetAdminDialog::setLamp(int control, bool on) {
    if (QAbstractButton* b = button(control)) b->setChecked(on);
}

void CKeysetAdminDialog::focusControl(int control) {
    // The command list has no entry in buttons_, so its control number is handled first.
    if (control == kCommandList) {
        list_->setFocus(Qt::OtherFocusReason);
        return;
    }
    QAbstractButton* b = button(control);
    if (!b) return;
    b->setFocus(Qt::OtherFocusReason);
    // A hot key shows its button going down as a click would.
    b->setDown(true);
    // The timer is parented to the button, so the release is dropped if the button is deleted
    // first.
    QTimer::singleShot(120, b, [b] { b->setDown(false); });
}

bool CKeysetAdminDialog::listHasFocus() const { return list_->hasFocus(); }

bool CKeysetAdminDialog::selectedHasChildren() const {
    QTreeWidgetItem* item = list_->currentItem();
    return item && item->childCount() > 0;
}

void CKeysetAdminDialog::toggleSelected() {
    if (QTreeWidgetItem* item = list_->currentItem()) item->setExpanded(!item->isExpanded());
}

void CKeysetAdminDialog::activateHelp() {
    // Help is reached through the same onCtrlTab callback as Ctrl+Tab; nothing happens while it is
    // unset.
    if (onCtrlTab) onCtrlTab();
}

void CKeysetAdminDialog::destroyWindow() {
    // destroying_ is set first; the window is hidden now and deleted once control returns to the
    // event loop.
    destroying_ = true;
    hide();
    deleteLater();
}

}  // namespace tpx::admin
