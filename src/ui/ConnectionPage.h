#pragma once
// The "Connection" tab: the port list with "Connect" and "Disconnect".

#include <QWidget>

#include <string>
#include <vector>

class QComboBox;
class QPushButton;

namespace vantor {

class ConnectionPage : public QWidget {
    Q_OBJECT
public:
    explicit ConnectionPage(QWidget* parent = nullptr);

    // Refills the port list with `ports` (each once), selects entry `selected` (-1:
    // none) and enables either the list with "Connect" or, when `linkOpen`, "Disconnect".
    void showControls(const std::vector<std::string>& ports, int selected, bool linkOpen);

    QComboBox* portList() const { return portList_; }

signals:
    void connectClicked();
    void disconnectClicked();

private:
    QComboBox* portList_;
    QPushButton* connectButton_;
    QPushButton* disconnectButton_;
};

} // namespace vantor
