// "Diamond": the editor's own light look, a Fusion-based style with a cool pale palette, and
// the font, sized in points, that Japanese and Latin text share.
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

// Applies the style, its palette and the font to the application.
void ApplyDiamond();

// The font of the whole window, its bars and the grid's headers: a Japanese family whose Latin
// and Japanese letters match in size, 9 points.
QFont UiFont();
QFont MenuBarFont();
QFont ToolBarFont();
