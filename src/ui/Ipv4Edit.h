#pragma once
// An IPv4 address entry of four octet boxes, as the native address control behaves:
// typing moves on by itself, a blank box reads 0, a pasted address fills all four
// boxes, and the whole entry is one Tab stop.

#include <QLineEdit>
#include <QWidget>

#include <array>
#include <cstdint>

namespace vantor {

class Ipv4Edit;

// One octet: 0 to 255, digits only. Moves focus across its siblings while typing.
class OctetBox : public QLineEdit {
    Q_OBJECT
public:
    OctetBox(Ipv4Edit& owner, int index);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void typeDigit(QChar digit);
    Ipv4Edit& owner_;
    int index_;
};

class Ipv4Edit : public QWidget {
    Q_OBJECT
public:
    explicit Ipv4Edit(QWidget* parent = nullptr);

    // The address with the first octet in the lowest byte. Blank boxes read 0.
    uint32_t value() const;
    void setValue(uint32_t value);
    // Empties all four boxes.
    void clear();
    // True while every box is blank.
    bool isBlank() const;
    // The four boxes as typed, joined by dots ("..." when blank).
    QString text() const;

    // Names the entry and its boxes for assistive tools after the label beside it.
    void setAccessibleFieldName(const QString& name);

    OctetBox* box(int index) const { return boxes_[static_cast<std::size_t>(index)]; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    friend class OctetBox;
    // Box `index` was given `text` that is not one octet (a paste, a drop, a string
    // set from outside): spreads its dotted parts over the boxes.
    void spread(int index, const QString& text);
    // Focus moves to box `index` with its text selected (so typing replaces it) or
    // with the cursor at its end.
    void focusBox(int index, bool selectAll);

    std::array<OctetBox*, 4> boxes_{};
};

} // namespace vantor
