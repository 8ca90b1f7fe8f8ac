// "Diamond": the editor's own light look, a Fusion-based style with a cool pale palette, and
// the font set-up that makes Japanese text render where Tahoma and Meiryo UI are missing.
#pragma once

#include <QProxyStyle>

class DiamondStyle : public QProxyStyle {
    Q_OBJECT
public:
    DiamondStyle();
    QPalette standardPalette() const override;
    void polish(QPalette& palette) override;
    using QProxyStyle::polish;
    int pixelMetric(PixelMetric metric, const QStyleOption* option = nullptr,
                    const QWidget* widget = nullptr) const override;
};

// Applies the style, its palette and the fonts to the application: the default font is
// "Tahoma" 11 px; "Tahoma" and "Meiryo UI" fall back to a font with Japanese glyphs.
void ApplyDiamond();

// The menu bar's font ("Meiryo UI", 12 px) and the tool bar's ("Tahoma", 11 px).
QFont MenuBarFont();
QFont ToolBarFont();
