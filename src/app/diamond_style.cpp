#include "diamond_style.h"

#include <QApplication>
#include <QFont>
#include <QFontDatabase>
#include <QPalette>
#include <QStyleFactory>

DiamondStyle::DiamondStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {
    setObjectName(QStringLiteral("Diamond"));
}

QPalette DiamondStyle::standardPalette() const {
    const QColor face(0xEE, 0xF1, 0xF6);
    const QColor text(0x1E, 0x23, 0x2B);
    QPalette p(face);
    p.setColor(QPalette::Window, face);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, Qt::white);
    p.setColor(QPalette::AlternateBase, QColor(0xF5, 0xF8, 0xFC));
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, QColor(0xF7, 0xF9, 0xFC));
    p.setColor(QPalette::ButtonText, Qt::black);
    p.setColor(QPalette::Light, Qt::white);
    p.setColor(QPalette::Midlight, QColor(0xE2, 0xE7, 0xEF));
    p.setColor(QPalette::Mid, QColor(0xB4, 0xBE, 0xCC));
    p.setColor(QPalette::Dark, QColor(0x8C, 0x98, 0xA8));
    p.setColor(QPalette::Shadow, QColor(0x5A, 0x64, 0x72));
    p.setColor(QPalette::Highlight, QColor(0x3D, 0x7E, 0xD8));
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::ToolTipBase, QColor(0xFF, 0xFF, 0xE8));
    p.setColor(QPalette::ToolTipText, Qt::black);
    p.setColor(QPalette::PlaceholderText, QColor(109, 109, 109));
    // Disabled text in the bars is grey 109.
    const QColor disabled(109, 109, 109);
    p.setColor(QPalette::Disabled, QPalette::WindowText, disabled);
    p.setColor(QPalette::Disabled, QPalette::ButtonText, disabled);
    p.setColor(QPalette::Disabled, QPalette::Text, disabled);
    return p;
}

void DiamondStyle::polish(QPalette& palette) { palette = standardPalette(); }

int DiamondStyle::pixelMetric(PixelMetric metric, const QStyleOption* option,
                              const QWidget* widget) const {
    switch (metric) {
        case PM_ToolBarIconSize:
        case PM_SmallIconSize:
            return 16;
        case PM_ToolBarItemSpacing:
        case PM_MenuBarItemSpacing:
            return 0;  // no spacing between the bars' items
        default:
            return QProxyStyle::pixelMetric(metric, option, widget);
    }
}

namespace {
// The first installed of the Japanese families whose Latin letters and digits stand as tall
// and as heavy as their kana and kanji, so "A001" and "りんご" look alike in one row; where none
// is installed, the desktop's own font (fontconfig still finds Japanese glyphs for it).
QString UiFamily() {
    static const QString family = [] {
        for (const char* name : {"IPAexGothic", "Noto Sans CJK JP", "Source Han Sans JP", "IPAPGothic", "TakaoPGothic"})
            if (QFontDatabase::hasFamily(QString::fromLatin1(name))) return QString::fromLatin1(name);
        return QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
    }();
    return family;
}

// Points, not pixels: the text grows with the desktop's resolution.
constexpr double kUiPoints = 9;
}  // namespace

QFont UiFont() {
    QFont f(UiFamily());
    f.setPointSizeF(kUiPoints);
    return f;
}

void ApplyDiamond() {
    auto* style = new DiamondStyle;
    QApplication::setStyle(style);
    QApplication::setPalette(style->standardPalette());
    QApplication::setFont(UiFont());
}

QFont MenuBarFont() { return UiFont(); }

QFont ToolBarFont() { return UiFont(); }
