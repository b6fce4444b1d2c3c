#include "ui/ConnectionPage.h"

#include "ui/Gadgets.h"
#include "ui/TextFit.h"

#include <QComboBox>
#include <QPushButton>

namespace vantor {

ConnectionPage::ConnectionPage(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("connectionPage"));
    portList_ = Place(new QComboBox(this), "portList", QRect(170, 10, 250, 25), FontRole::Gadget);
    // No label beside it. On Linux a list is read by its current entry whatever its
    // name, so the description carries what the list is for.
    portList_->setAccessibleName(QStringLiteral("Serial port"));
    portList_->setAccessibleDescription(portList_->accessibleName());
    connectButton_ =
        MakeButton(this, "connectButton", QStringLiteral("Connect"), QRect(10, 10, 150, 25), FontRole::Gadget);
    disconnectButton_ =
        MakeButton(this, "disconnectButton", QStringLiteral("Disconnect"), QRect(10, 40, 150, 25), FontRole::Gadget);
    connect(connectButton_, &QPushButton::clicked, this, &ConnectionPage::connectClicked);
    connect(disconnectButton_, &QPushButton::clicked, this, &ConnectionPage::disconnectClicked);
    // Tab goes in reading order, left to right along the first row, then down.
    setTabOrder(connectButton_, portList_);
    setTabOrder(portList_, disconnectButton_);
    TextFit::keep(*this, false);
}

void ConnectionPage::showControls(const std::vector<std::string>& ports, int selected, bool linkOpen) {
    portList_->clear();
    for (const std::string& port : ports)
        portList_->addItem(QString::fromStdString(port));
    portList_->setCurrentIndex(selected >= 0 && selected < portList_->count() ? selected : -1);
    // The button that becomes usable goes first: the focus leaving the one that is
    // disabled then moves to its counterpart, not off to another part of the window.
    (linkOpen ? disconnectButton_ : connectButton_)->setEnabled(true);
    disconnectButton_->setEnabled(linkOpen);
    connectButton_->setEnabled(!linkOpen);
    portList_->setEnabled(!linkOpen);
}

} // namespace vantor
