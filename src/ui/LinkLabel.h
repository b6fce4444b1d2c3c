#pragma once
// A text that looks and acts like a hyperlink: a click reports itself, nothing opens
// by Qt's own rich-text link handling (the text stays plain).

#include <QLabel>

namespace vantor {

class LinkLabel : public QLabel {
    Q_OBJECT
public:
    explicit LinkLabel(const QString& text, QWidget* parent = nullptr);

signals:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
};

} // namespace vantor
