#include "app/dialog_placement.h"

#include <QGuiApplication>
#include <QMargins>
#include <QRect>
#include <QScreen>
#include <QWidget>
#include <algorithm>

namespace {
// A dialog shown for the first time has no frame yet: the window manager adds it once the
// dialog is on screen, around the place asked for. Its window's frame stands in for it until
// then; none is needed once the dialog has its own.
QMargins unframedMargins(const QWidget& dialog) {
    const QWidget* owner = dialog.parentWidget() ? dialog.parentWidget()->window() : nullptr;
    if (dialog.frameGeometry() != dialog.geometry() || owner == nullptr) return {};
    const QRect f = owner->frameGeometry(), g = owner->geometry();
    return {g.left() - f.left(), g.top() - f.top(), f.right() - g.right(), f.bottom() - g.bottom()};
}
}  // namespace

void KeepClearOf(QWidget& dialog, const QRect& target) {
    const QMargins margins = unframedMargins(dialog);
    const QRect frame = dialog.frameGeometry().marginsAdded(margins);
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
    // move() places the frame's top-left corner for a framed top-level window, the client's for
    // one not framed yet.
    dialog.move(to + QPoint(margins.left(), margins.top()));
}
