#pragma once

#include <QProxyStyle>

namespace kestro {

// The Fusion style draws the outline of radio buttons and check boxes a shade darker than the window, so on a dark
// window an unselected one is all but invisible. This style draws them as its base style does, with an outline that
// stands out from a dark window. Styles other than Fusion draw their own outlines and are left alone.
class IndicatorContrastStyle : public QProxyStyle {
    Q_OBJECT

public:
    // Wraps the application's style, once.
    static void install();

    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                       const QWidget *widget = nullptr) const override;

private:
    explicit IndicatorContrastStyle(QStyle *base);
};

} // namespace kestro
