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
// A family that is installed and has Japanese glyphs, for the fonts the window names.
QString JapaneseFallback() {
    for (const char* family : {"IPAPGothic", "IPAGothic", "Noto Sans CJK JP", "TakaoPGothic"})
        if (QFontDatabase::hasFamily(QString::fromLatin1(family))) return QString::fromLatin1(family);
    return {};
}
}  // namespace

void ApplyDiamond() {
    const QString fallback = JapaneseFallback();
    if (!fallback.isEmpty()) {
        for (const char* family : {"Tahoma", "Meiryo UI"})
            if (!QFontDatabase::hasFamily(QString::fromLatin1(family)))
                QFont::insertSubstitution(QString::fromLatin1(family), fallback);
    }
    auto* style = new DiamondStyle;
    QApplication::setStyle(style);
    QApplication::setPalette(style->standardPalette());
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(11);
    QApplication::setFont(font);
}

QFont MenuBarFont() {
    QFont f(QStringLiteral("Meiryo UI"));
    f.setPixelSize(12);
    return f;
}

QFont ToolBarFont() {
    QFont f(QStringLiteral("Tahoma"));
    f.setPixelSize(11);
    return f;
}
