#pragma once

#include <QRasterWindow>

class LayerWindow;

// A transparent surface over the whole output, beneath a popover or a menu of
// ours, that takes the first click outside it. sway moves no keyboard focus
// for a click on the bar or on the bare desktop, so a window of ours would
// never learn of that click by losing the focus.
class LayerCatcher : public QRasterWindow {
    Q_OBJECT

public:
    explicit LayerCatcher(const QString &scope);
    ~LayerCatcher() override;

    // Over the output that shows `hole` (the layout's logical pixels), taking
    // no input inside `hole`: which of two surfaces on one layer is above is
    // the compositor's choice (sway puts the older one on top).
    bool cover(const QRect &hole);
    void release();
    bool isCovering() const;

Q_SIGNALS:
    // A button went down on it: the user clicked outside what it lies beneath.
    void pressed();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    LayerWindow *m_layer;
};
