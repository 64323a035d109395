// The Sub Function and Admin Printing dialogs without a window: their controls kept as data
// and driven by calls that stand for what a user does (enter a field, type, leave it, click
// a button). The command line runs programs through them; the tests use them to play the
// user. They keep the window's rules: a field that gets the focus is entered, the one that
// loses it is left, radio buttons exclude each other, and a focus the engine moves is
// taken after the engine's call returns.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tpxadmin/programming/adminprinting.h"
#include "tpxadmin/programming/subfunction.h"

namespace tpx::admin {

class SubFunctionPanel : public SubFunctionView {
public:
    struct Control {
        PageControl page;
        std::string text;  // an edit's text
        bool checked = false;
    };

    // Creates the controller and opens the dialog.
    SubFunctionPanel(ProgramHost& host, const SubFunctionSetup& setup);
    ~SubFunctionPanel() override;

    SubFunction& controller() { return *controller_; }
    bool destroyed() const { return destroyed_; }

    // The control whose text is `label` (exactly, else without regard to case), or -1.
    int find(const std::string& label) const;
    const Control* control(int position) const;
    // The edit or button holding the focus (-1: none of them).
    int focus() const { return focus_; }

    // What a user does.
    void enter(int position);                         // the focus to a control
    void type(const std::string& text);               // the focused edit's new text
    void leave(FocusPlace to = FocusPlace::Other);    // the focus leaves the controls
    void set(int position, const std::string& text);  // enter, type, leave
    void click(int position);                         // a button
    void next();
    void ok();
    void exit();
    void popup(SubFunction::PopupKey key);

    // What the window shows.
    std::string title, display;
    std::vector<Control> controls;
    bool nextVisible = false, okVisible = true;
    std::string nextText, okText;

    // SubFunctionView
    void setTitle(const std::string& t) override { title = t; }
    void setDisplay(const std::string& text) override { display = text; }
    void showControls(const std::vector<PageControl>& page) override;
    std::string fieldText(int position) const override;
    void setFieldText(int position, const std::string& text) override;
    void setChecked(int position, bool checked) override;
    void focusControl(int position) override { wantFocus_ = position; }
    void focusOk() override;
    void setNextButton(bool visible, const std::string& text) override;
    void setOkButton(bool visible, const std::string& text) override;
    void destroyWindow() override { destroyed_ = true; }

private:
    Control* at(int position);
    void moveFocus(int position, FocusPlace to);
    void settle();

    std::unique_ptr<SubFunction> controller_;
    int focus_ = -1;
    int wantFocus_ = -1;
    bool destroyed_ = false;
};

class PrintingPanel : public AdminPrintingView {
public:
    PrintingPanel(ProgramHost& host, ProgramOwner* owner);
    ~PrintingPanel() override;
    AdminPrinting& controller() { return *controller_; }
    bool destroyed() const { return destroyed_; }

    std::string display;
    std::string printout;  // as the edit holds it (CR LF line ends)

    void setDisplay(const std::string& text) override { display = text; }
    void printoutChanged(std::size_t removedFront, const std::string& appended) override;
    void destroyWindow() override { destroyed_ = true; }

private:
    std::unique_ptr<AdminPrinting> controller_;
    bool destroyed_ = false;
};

// The Sub Function and Admin Printing dialogs of a host without windows: the panels it
// opens (the last one of each kind stays until the next opens).
struct Panels {
    bool openSubFunction(ProgramHost& host, const SubFunctionSetup& setup) {
        subFunction = std::make_unique<SubFunctionPanel>(host, setup);
        return true;
    }
    bool openAdminPrinting(ProgramHost& host, ProgramOwner* owner) {
        printing = std::make_unique<PrintingPanel>(host, owner);
        return true;
    }
    // The panels work on the program host: they go before it.
    void close() {
        printing.reset();
        subFunction.reset();
    }
    std::unique_ptr<SubFunctionPanel> subFunction;
    std::unique_ptr<PrintingPanel> printing;
};

// The trimmed two lines of the keyset display ("LINE 1\nLINE 2").
std::string displayLines(const KeysetDisplay& display);

}  // namespace tpx::admin
