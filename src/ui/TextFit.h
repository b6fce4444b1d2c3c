#pragma once
// Keeps the texts of a window's gadgets whole. The windows place their gadgets at fixed
// pixel positions chosen for the metrics of one system's fonts; under other fonts or
// another scale a text may need more room than its place gives. The place given is
// the least a gadget gets: a gadget whose text needs more grows (a right-aligned label
// to the left, a centred one to both sides, everything else to the right), a list
// grows to its longest entry, gadgets to its right in the same row move over to make
// room, and a window that no longer holds its gadgets grows around them.

#include <QHash>
#include <QObject>
#include <QRect>

class QWidget;

namespace vantor {

class TextFit : public QObject {
    Q_OBJECT
public:
    // Fits the direct children of `container` now, or as it is first shown when it is
    // out of sight, and again whenever their texts, entries, fonts or visibility change. `growWindow`: the container is
    // a window of its own that may grow; otherwise it keeps its size.
    static TextFit* keep(QWidget& container, bool growWindow);

    // The room a gadget's text needs beyond the width it has now, 0 when it fits or
    // the widget is not a gadget with a one-line text (a label, button, check box or
    // list). Exposed for the tests that check every window.
    static int missingWidth(const QWidget& gadget);

    // Fits once, at once.
    void fit();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    TextFit(QWidget& container, bool growWindow);

    QWidget& container_;
    bool growWindow_;
    QSize documentedSize_;
    QHash<QWidget*, QRect> documented_; // each child's place as built: the least it gets
    bool fitting_ = false;
};

} // namespace vantor
