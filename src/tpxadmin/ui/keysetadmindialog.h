#pragma once

#include <QDialog>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "tpxadmin/programming/keysetadmin.h"

class QAbstractButton;
class QKeyEvent;
class QPlainTextEdit;
class QTreeWidget;

namespace tpx::admin {

// The PC key of a key event as the Keyset Admin dialog's hot keys see it; nullopt for keys
// that are none of them (Alt combinations, arrows, ...).
std::optional<HotKey> hotKeyOf(const QKeyEvent& event);

// Dialog 168 "Keyset Admin": an on-screen keyset (display 1415, flexible buttons 1366 to
// 1389 with their lamps, dial pad 1390 to 1401, fixed keys 1402 to 1414), the command list
// 1418 and the hot-key hints 1431. Modeless; its controller is the engine of
// programming/keysetadmin.h. Hot keys are taken before the focused control sees them.
class CKeysetAdminDialog : public QDialog, private KeysetAdminView {
    Q_OBJECT
public:
    CKeysetAdminDialog(KeysetAdminHost& host, bool connected, QWidget* parent = nullptr);
    ~CKeysetAdminDialog() override;

    KeysetAdmin& controller() { return *controller_; }
    QAbstractButton* button(int control) const;
    QTreeWidget* commandList() const { return list_; }
    // Ctrl+Tab: the help dialog's turn (set by the main frame).
    std::function<void()> onCtrlTab;

public slots:
    void reject() override;  // Escape: close

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    // KeysetAdminView
    void setTitle(const std::string& title) override;
    void showCommandList(const std::vector<TreeNode>& nodes) override;
    void setCaption(int control, const std::string& text) override;
    void setHints(const std::string& text) override;
    void setDisplay(const std::string& text) override;
    void setLamp(int control, bool on) override;
    void focusControl(int control) override;
    bool listHasFocus() const override;
    bool selectedHasChildren() const override;
    void toggleSelected() override;
    void activateHelp() override;
    void destroyWindow() override;

    QWidget* buildKeyset();
    QAbstractButton* addButton(int control, QWidget* parent, const QString& text);
    bool alive() const { return !destroying_ && controller_; }

    std::unique_ptr<KeysetAdmin> controller_;
    QPlainTextEdit* display_ = nullptr;
    QPlainTextEdit* hints_ = nullptr;
    QTreeWidget* list_ = nullptr;
    std::map<int, QAbstractButton*> buttons_;
    bool destroying_ = false;
};

}  // namespace tpx::admin
