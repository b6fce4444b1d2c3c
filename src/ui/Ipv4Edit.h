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

    // Shows `octet` given from outside (a read, a loaded file): the cursor and a
    // selection stay where the person left them.
    void fill(const QString& octet);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void typeDigit(QChar digit);
    void typeDot();
    Ipv4Edit& owner_;
    int index_;
    QString kept_; // the last octet the box held: what a refused paste leaves
};

class Ipv4Edit : public QWidget {
    Q_OBJECT
public:
    explicit Ipv4Edit(QWidget* parent = nullptr);

    // The address with the first octet in the lowest byte. Blank boxes read 0.
    uint32_t value() const;
    // Fills the boxes from outside; the focus, the cursor and a selection stay where
    // they are, so what is typed next goes where the person sees the cursor.
    void setValue(uint32_t value);
    // Empties all four boxes, as setValue fills them.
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
    // set from outside): spreads its dotted parts over the boxes. False, and nothing
    // changes, when a part is no octet (above 255): no box takes a value nobody gave.
    bool spread(int index, const QString& text);
    // Focus moves to box `index` with its text selected (so typing replaces it) or
    // with the cursor at its end.
    void focusBox(int index, bool selectAll);
    // A digit or dot was typed into a box and placed: once the keys typed in a row
    // make a whole address, that address goes into the four boxes.
    void typed(QChar key);
    // Another key, a click, or the focus coming in from outside: what is typed next
    // starts a new row.
    void restartTyping();

    std::array<OctetBox*, 4> boxes_{};
    // The digits and dots typed in a row since the focus came in, the last click or the
    // last other key. A whole address typed after a click into any box replaces all four,
    // as a pasted one does, whatever the boxes held and wherever the click landed.
    QString typedRow_;
    // Typing filled a box and moved on by itself, and no key has come since: a dot now
    // only ends the octet already ended, and is swallowed.
    bool movedOn_ = false;
    bool movingFocus_ = false; // focusBox is moving the focus between our own boxes
};

} // namespace vantor
