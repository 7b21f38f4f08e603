/*
 * Builds a toast's widgets once, in the constructor: a transparent margin, a painted capsule, and
 * in it a row of symbol, text and optional button. The symbol and the button take their share of
 * the width first; the text is then measured, broken into lines for what is left and handed to its
 * label with the breaks already in it. Pointer enter and leave events go straight to the callback
 * given at construction.
 */
#include "Shared/Components/ToastView.h"

#include <algorithm>
#include <utility>

#include <QEnterEvent>
#include <QFontMetrics>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTextLayout>
#include <QTextOption>

#include "Shared/Components/HudSymbol.h"
#include "Shared/DesignSystem/KestroColor.h"
#include "Shared/DesignSystem/KestroTypography.h"
#include "Shared/DesignSystem/PlainText.h"

namespace kestro {
namespace {

// Transparent border around the capsule that leaves the shadow room to be drawn; it counts towards
// widestToast.
constexpr int toastMargin = 20;
constexpr int widestToast = 520;
constexpr int toastSidePadding = 14;
constexpr int toastEndPadding = 8;
constexpr int spacing = 8;
constexpr int maximumLines = 2;

// The dark rounded capsule behind the toast's row.
class Capsule : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent * /*event*/) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        // Half the height makes both ends full semicircles, whether the toast has one line or two.
        const qreal radius = height() / 2.0;
        shape.addRoundedRect(QRectF(rect()), radius, radius);
        painter.fillPath(shape, KestroColor::hudBackground());
    }
};

// The text broken into lines of at most `width`, kept to two lines; a longer text ends in an ellipsis.
QString fitLines(const QString &text, const QFont &font, int width) {
    QTextLayout layout(text, font);
    // File names are long words; they break where they must rather than widen the toast.
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    QStringList lines;
    while (lines.size() < maximumLines) {
        QTextLine line = layout.createLine();
        // The text is used up before the line limit is reached.
        if (!line.isValid()) {
            break;
        }
        line.setLineWidth(width);
        // The last allowed line takes all the remaining text, not just what the layout put on it,
        // so elidedText can tell whether something is cut off and add the ellipsis only then.
        if (lines.size() == maximumLines - 1) {
            lines << QFontMetrics(font).elidedText(text.mid(line.textStart()), Qt::ElideRight, width);
        } else {
            // The layout counts the space at a break as part of the line; trimming drops it.
            lines << text.mid(line.textStart(), line.textLength()).trimmed();
        }
    }
    layout.endLayout();
    return lines.join(QLatin1Char('\n'));
}

} // namespace

ToastView::ToastView(Content content, std::function<void(bool)> onHoverChange, QWidget *parent)
    : QWidget(parent), onHoverChange_(std::move(onHoverChange)) {

    auto *outer = new QHBoxLayout(this);
    outer->setContentsMargins(toastMargin, toastMargin, toastMargin, toastMargin);
    // Holds the widget at its layout's size hint, so the toast is always as big as its content.
    outer->setSizeConstraint(QLayout::SetFixedSize);

    auto *capsule = new Capsule(this);
    auto *shadow = new QGraphicsDropShadowEffect(capsule);
    shadow->setColor(QColor(0, 0, 0, 64));
    shadow->setBlurRadius(20);
    shadow->setOffset(0, 4);
    capsule->setGraphicsEffect(shadow);
    outer->addWidget(capsule);

    auto *row = new QHBoxLayout(capsule);
    row->setContentsMargins(toastSidePadding, toastEndPadding, toastSidePadding, toastEndPadding);
    row->setSpacing(spacing);

    const QFont textFont = KestroTypography::body();
    const int iconSize = QFontMetrics(textFont).height();
    auto *icon = new QLabel(capsule);
    icon->setPixmap(hudSymbol(content.symbol.toStdString(), iconSize,
                              content.isError ? KestroColor::danger() : KestroColor::hudAction(), devicePixelRatioF()));
    row->addWidget(icon);

    // The button is made before the text because its width limits the text, but it joins the row
    // last, to the right of it.
    QPushButton *action = nullptr;
    if (content.actionTitle) {
        action = new QPushButton(*content.actionTitle, capsule);
        action->setFlat(true);
        action->setCursor(Qt::PointingHandCursor);
        action->setFocusPolicy(Qt::NoFocus);
        action->setFont(KestroTypography::captionStrong());
        // A capsule: the radius is half the button's height.
        const int radius = (QFontMetrics(action->font()).height() + 2 * 2) / 2;
        // The 2 px of vertical padding are the ones counted in the radius: a font 16 px high gives
        // (16 + 4) / 2 = 10.
        action->setStyleSheet(QStringLiteral("QPushButton { color: %1; padding: 2px 9px; border: none; "
                                             "border-radius: %2px; background: rgba(255, 255, 255, 36); }")
                                  .arg(KestroColor::hudAction().name())
                                  .arg(radius));
        connect(action, &QPushButton::clicked, this, [onAction = std::move(content.onAction)] {
            if (onAction) {
                onAction();
            }
        });
    }

    // With a 16 px symbol this is 520 - 40 - 28 - 16 - 8 = 428; a button 80 px wide takes 88 more
    // and leaves 340.
    int textRoom = widestToast - 2 * toastMargin - 2 * toastSidePadding - iconSize - spacing;
    if (action) {
        textRoom -= action->sizeHint().width() + spacing;
    }
    const QFontMetrics metrics(textFont);
    // The extra pixel keeps rounding from breaking a text that just fits. The lower bound of 1
    // keeps the width positive when a long button title uses up the room.
    const int textWidth = std::max(1, std::min(textRoom, metrics.horizontalAdvance(content.text) + 1));
    auto *text = new QLabel(fitLines(content.text, textFont, textWidth), capsule);
    PlainText::apply(text);
    text->setFont(textFont);
    // The label may hold a shortened text with line breaks, so assistive tools get the whole
    // message.
    text->setAccessibleName(content.text);
    QPalette textPalette = text->palette();
    textPalette.setColor(QPalette::WindowText, Qt::white);
    text->setPalette(textPalette);
    row->addWidget(text);
    if (action) {
        row->addWidget(action);
    }
}

// The callback is called without a check, so the constructor needs a non-empty one.
void ToastView::enterEvent(QEnterEvent *event) {
    QWidget::enterEvent(event);
    onHoverChange_(true);
}

// Moving onto the button does not come here: Qt sends no leave event to a widget while the pointer
// is over one of its children.
void ToastView::leaveEvent(QEvent *event) {
    QWidget::leaveEvent(event);
    onHoverChange_(false);
}

} // namespace kestro
