#pragma once

#include <QDialog>
#include <deque>
#include <functional>
#include <map>
#include <memory>

#include "tpxadmin/programming/subfunction.h"

class QAbstractButton;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;

namespace tpx::admin {

// Dialog 141, the Sub Function dialog: the running program's steps as run-time controls
// 1000 to 1023 at their pixel positions, the keyset display 1256, OK/Save (1), Exit (2) and
// Next/Prev (1261); popup menu 107 with the fixed keys. Modeless; its controller is the
// engine of programming/subfunction.h.
//
// Focus changes of the run-time edits reach the engine after Qt has finished moving the
// focus (a field's commit may ask a question), in the order they happened; a click on a
// button first hands over those still waiting. Where the engine moves the focus itself,
// entries into fields that happened before are passed over.
class CSubFunctionDialog : public QDialog, private SubFunctionView {
    Q_OBJECT
public:
    CSubFunctionDialog(ProgramHost& host, const SubFunctionSetup& setup, QWidget* parent = nullptr);
    ~CSubFunctionDialog() override;

    // Shows the window, then opens the program (keys go to the switch).
    void start();
    SubFunction& controller() { return *controller_; }
    // The run-time control at `position` (nullptr when none).
    QWidget* control(int position) const;
    QMenu* popupMenu() const { return popup_; }
    // Ctrl+Tab: the help dialog's turn (set by the main frame).
    std::function<void()> onCtrlTab;

public slots:
    void reject() override;  // Escape: Exit

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    // SubFunctionView
    void setTitle(const std::string& title) override;
    void setDisplay(const std::string& text) override;
    void showControls(const std::vector<PageControl>& controls) override;
    std::string fieldText(int position) const override;
    void setFieldText(int position, const std::string& text) override;
    void setChecked(int position, bool checked) override;
    void focusControl(int position) override;
    void focusOk() override;
    void setNextButton(bool visible, const std::string& text) override;
    void setOkButton(bool visible, const std::string& text) override;
    void destroyWindow() override;

    struct FocusChange {
        bool entered;
        int position;
        std::string text;
        FocusPlace to;
        bool stale;  // an entry the engine's own focus move has overtaken
    };
    FocusPlace placeOf(QWidget* w) const;
    int positionOf(QObject* w) const;
    void queue(FocusChange change);
    void drain();
    bool alive() const { return !destroying_; }
    void buttonClicked(int position);

    std::unique_ptr<SubFunction> controller_;
    int model_;  // the switch's model code: which characters a name can hold
    QPlainTextEdit* display_;
    QPushButton* ok_;
    QPushButton* exit_;
    QPushButton* next_;
    QMenu* popup_;
    std::map<int, QWidget*> controls_;
    std::vector<QLabel*> labels_;
    std::deque<FocusChange> pending_;
    // The field last reported entered and not left since (-1: none): the focus coming back
    // to it after the window was inactive is no new entry.
    int entered_ = -1;
    bool draining_ = false;
    bool drainPosted_ = false;
    bool destroying_ = false;
};

}  // namespace tpx::admin
