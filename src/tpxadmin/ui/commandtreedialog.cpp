/*
 * Shows the command tree as a modeless, self-deleting dialog that is the CommandTreeView of a
 * CommandTree controller it owns. The controller hands its nodes to showTree, which builds one
 * QTreeWidgetItem per node through fillCommandTree and keeps them indexed by node number.
 * Selection changes go back to the controller as item text, and double-clicks, OK, Cancel and the
 * close box are routed to it too. The window ends only through destroyWindow; after that
 * destroying_ makes every handler do nothing except let the close through.
 */
#include "tpxadmin/ui/commandtreedialog.h"

#include <QCloseEvent>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QPainter>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "tpxadmin/ui/subfunctiondialog.h"
#include "platform/ui/sitetextqt.h"

namespace tpx::admin {

namespace {

// The two 16-pixel item images: a closed card for an item, an open one when selected.
QPixmap itemImage(bool selected) {
    // A fixed 16 by 16 image drawn without antialiasing: the card outline, then lines at y 4, 7
    // and 10.
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(QColor(60, 60, 60));
    p.setBrush(selected ? QColor(255, 226, 120) : QColor(236, 236, 236));
    p.drawRect(2, 1, 11, 13);
    p.setPen(selected ? QColor(150, 90, 0) : QColor(90, 110, 150));
    for (int y = 4; y <= 11; y += 3) p.drawLine(4, y, 11, y);
    return pm;
}

QIcon itemIcon() {
    QIcon icon;
    icon.addPixmap(itemImage(false), QIcon::Normal);
    // Qt draws the Selected-mode pixmap for the highlighted item, so the card opens as the
    // selection moves onto it.
    icon.addPixmap(itemImage(true), QIcon::Selected);
    return icon;
}

}  // namespace

CCommandTreeDialog::CCommandTreeDialog(AdminShell& shell, bool connected, QWidget* parent) : QDialog(parent) {
    setObjectName("dialog133");
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(false);
    treeWidget_ = new QTreeWidget(this);
    treeWidget_->setObjectName("tree");
    treeWidget_->setHeaderHidden(true);
    treeWidget_->setIconSize(QSize(16, 16));
    treeWidget_->setUniformRowHeights(true);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText("OK");
    buttons->button(QDialogButtonBox::Cancel)->setText("Cancel");
    connect(buttons, &QDialogButtonBox::accepted, this, &CCommandTreeDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CCommandTreeDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(treeWidget_);
    layout->addWidget(buttons);
    resize(360, 480);

    // Made after the widgets and before the signal connections, so any view calls it makes find
    // treeWidget_ ready.
    tree_ = std::make_unique<CommandTree>(shell, static_cast<CommandTreeView&>(*this), connected);

    connect(treeWidget_, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
        // With no current item the controller gets an empty string.
        tree_->selectionChanged(item ? item->text(0).toStdString() : std::string());
    });
    connect(treeWidget_, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem*) {
        if (!destroying_) tree_->doubleClicked();
    });
}

CCommandTreeDialog::~CCommandTreeDialog() = default;

QTreeWidgetItem* CCommandTreeDialog::itemForNode(int node) const {
    // A negative or out-of-range node number gives nullptr rather than reading outside items_.
    return node >= 0 && static_cast<std::size_t>(node) < items_.size() ? items_[static_cast<std::size_t>(node)] : nullptr;
}

void CCommandTreeDialog::setTitle(const std::string& title) { setWindowTitle(siteQString(title)); }

std::vector<QTreeWidgetItem*> fillCommandTree(QTreeWidget* tree, const std::vector<TreeNode>& nodes) {
    tree->clear();
    std::vector<QTreeWidgetItem*> items;
    const QIcon icon = itemIcon();
    for (const TreeNode& n : nodes) {
        // Nodes must come parents first: a child's parent index is looked up among the items made
        // so far.
        QTreeWidgetItem* item = n.parent < 0 ? new QTreeWidgetItem(tree)
                                             : new QTreeWidgetItem(items[static_cast<std::size_t>(n.parent)]);
        item->setText(0, siteQString(n.text));
        item->setIcon(0, icon);
        items.push_back(item);
    }
    // Only the first node, the root, is opened; the others start collapsed.
    if (!items.empty()) items.front()->setExpanded(true);
    return items;
}

void CCommandTreeDialog::showTree(const std::vector<TreeNode>& nodes) { items_ = fillCommandTree(treeWidget_, nodes); }

void CCommandTreeDialog::accept() {
    if (destroying_) return;
    QTreeWidgetItem* item = treeWidget_->currentItem();
    const bool hasChildren = item && item->childCount() > 0;
    // A missing current item counts as having no children; the controller's answer decides, and
    // only Toggle flips the item open or shut.
    if (tree_->ok(hasChildren) == CommandTree::OkAction::Toggle) item->setExpanded(!item->isExpanded());
}

void CCommandTreeDialog::reject() {
    if (!destroying_) tree_->requestClose();
}

void CCommandTreeDialog::closeEvent(QCloseEvent* event) {
    if (destroying_) {
        event->accept();
        return;
    }
    // Ignored so the window stays until destroyWindow.
    event->ignore();
    tree_->requestClose();
}

void CCommandTreeDialog::changeEvent(QEvent* event) {
    QDialog::changeEvent(event);
    // Acts only when the tree window itself becomes active while the controller is Busy; then the
    // first visible direct-child sub-function dialog is raised and activated instead.
    if (event->type() != QEvent::ActivationChange || !isActiveWindow() || destroying_) return;
    if (tree_->state() != CommandTree::State::Busy) return;
    for (auto* sub : findChildren<CSubFunctionDialog*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (sub->isVisible()) {
            sub->activateWindow();
            sub->raise();
            return;
        }
    }
}

void CCommandTreeDialog::destroyWindow() {
    destroying_ = true;
    hide();
    deleteLater();
}

}  // namespace tpx::admin
