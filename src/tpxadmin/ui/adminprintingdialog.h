#pragma once

#include <QDialog>
#include <memory>

#include "tpxadmin/programming/adminprinting.h"

class QPlainTextEdit;

namespace tpx::admin {

// Dialog 163 "Admin Printing...": the keyset display (1313) and the printout the switch
// sends (1325), modeless. Cancel (and Escape) stops the printout, asking first on software
// that cannot stop cleanly; the close box stops it at once.
class CAdminPrintingDialog : public QDialog, private AdminPrintingView {
    Q_OBJECT
public:
    CAdminPrintingDialog(ProgramHost& host, ProgramOwner* owner, QWidget* parent = nullptr);
    ~CAdminPrintingDialog() override;

    // Shows the window and becomes the programming dialog.
    void start();
    AdminPrinting& controller() { return *controller_; }

public slots:
    void reject() override;  // Cancel and Escape

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void setDisplay(const std::string& text) override;
    void printoutChanged(std::size_t removedFront, const std::string& appended) override;
    void destroyWindow() override;

    std::unique_ptr<AdminPrinting> controller_;
    QPlainTextEdit* display_;
    QPlainTextEdit* printout_;
    bool destroying_ = false;
};

}  // namespace tpx::admin
