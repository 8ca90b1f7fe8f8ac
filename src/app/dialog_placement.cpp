#include "app/dialog_placement.h"

#include <QGuiApplication>
#include <QRect>
#include <QScreen>
#include <QWidget>
#include <algorithm>

void KeepClearOf(QWidget& dialog, const QRect& target) {
    const QRect frame = dialog.frameGeometry();
    if (!frame.intersects(target)) return;
    const QScreen* screen = QGuiApplication::screenAt(target.center());
    if (screen == nullptr) screen = QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect(target.center() - QPoint(4000, 4000), QSize(8000, 8000));
    constexpr int kGap = 8;
    const int x = std::clamp(frame.x(), area.left(), std::max(area.left(), area.right() - frame.width() + 1));
    QPoint to;
    if (target.bottom() + kGap + frame.height() <= area.bottom())
        to = QPoint(x, target.bottom() + kGap);
    else if (target.top() - kGap - frame.height() >= area.top())
        to = QPoint(x, target.top() - kGap - frame.height());
    else if (target.right() + kGap + frame.width() <= area.right())
        to = QPoint(target.right() + kGap, std::max(area.top(), frame.y()));
    else
        to = QPoint(std::max(area.left(), target.left() - kGap - frame.width()), std::max(area.top(), frame.y()));
    // move() places the frame's top-left corner for a top-level window.
    dialog.move(to);
}
