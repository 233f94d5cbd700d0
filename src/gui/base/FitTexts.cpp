/*
 * Grows dialogs whose controls are placed by hand until every caption and label fits the current
 * font. GrowToFitTexts collects the hand-placed controls, recursing into plain containers but
 * stopping at any widget that has a layout. It asks each control for the scale its text needs and
 * takes the largest. It then multiplies every control's position and size, and the dialog's own
 * size, by that one factor, so the design keeps its proportions. TextWidthNeeded is also public
 * and measures one-line texts.
 */
#include "gui/base/FitTexts.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Swaps "&&" for a placeholder character before dropping the single ampersands, so an escaped
// ampersand survives: "Save && &Exit" becomes "Save & Exit".
QString DrawnCaption(QString text) {
    // "&&" draws one "&"; a single "&" marks the access key and draws none.
    text.replace(QStringLiteral("&&"), QString(QChar(1)));
    text.remove(QLatin1Char('&'));
    text.replace(QChar(1), QLatin1Char('&'));
    return text;
}

// Containers whose children are placed by hand too; other widgets (combo
// boxes, lists) place their own parts.
bool IsPlainHolder(const QWidget* w) {
    // Compares the exact meta-object, so subclasses of QWidget or QFrame (a QLabel is a QFrame)
    // are not treated as holders and their children are not collected.
    const QMetaObject* type = w->metaObject();
    return qobject_cast<const QGroupBox*>(w) || type == &QWidget::staticMetaObject ||
           type == &QFrame::staticMetaObject;
}

// A holder with a layout contributes nothing, and neither do its children: the layout places them.
// Top-level children such as owned dialogs are skipped.
void CollectPlacedByHand(QWidget* holder, std::vector<QWidget*>& placed) {
    if (holder->layout())
        return;
    for (QObject* child : holder->children()) {
        auto* w = qobject_cast<QWidget*>(child);
        if (!w || w->isWindow())
            continue;
        placed.push_back(w);
        if (IsPlainHolder(w))
            CollectPlacedByHand(w, placed);
    }
}

// The small epsilon keeps float noise from adding a pixel: 100 * 1.1 is 110.00000000000001 in
// double, which would otherwise ceil to 111.
int Grown(int length, double k) {
    return static_cast<int>(std::ceil(length * k - 1e-9));
}

// The smallest scale at which the control's text fits.
double ScaleNeeded(const QWidget* w) {
    // A wrapping label is tested by height: k steps by 0.02 until the label's height for the
    // scaled width fits the scaled height, capped below 4.0.
    if (auto* label = qobject_cast<const QLabel*>(w);
        label && label->wordWrap() && !label->text().isEmpty()) {
        double k = 1.0;
        while (k < 4.0 && label->heightForWidth(Grown(w->width(), k)) > Grown(w->height(), k))
            k += 0.02;
        return k;
    }
    const int needed = TextWidthNeeded(w);
    if (needed < 0 || w->width() <= 0)
        return 1.0;
    // Never below 1, so controls only grow. For example, a text needing 90 pixels in a 75 pixel
    // button asks for 1.2.
    return std::max(1.0, double(needed) / w->width());
}

} // namespace

int TextWidthNeeded(const QWidget* w) {
    if (auto* label = qobject_cast<const QLabel*>(w))
        return label->text().isEmpty() || label->wordWrap() ? -1 : label->sizeHint().width();
    if (qobject_cast<const QCheckBox*>(w) || qobject_cast<const QRadioButton*>(w))
        return static_cast<const QAbstractButton*>(w)->text().isEmpty() ? -1
                                                                        : w->sizeHint().width();
    if (auto* button = qobject_cast<const QPushButton*>(w)) {
        if (button->text().isEmpty())
            return -1;
        const QStyle* style = button->style();
        // Measures the caption as drawn, without its access-key marker, plus the style's button
        // margin and a frame width on each side.
        return button->fontMetrics().horizontalAdvance(DrawnCaption(button->text())) +
               style->pixelMetric(QStyle::PM_ButtonMargin, nullptr, button) +
               2 * style->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, button);
    }
    if (auto* group = qobject_cast<const QGroupBox*>(w))
        return group->title().isEmpty()
                   ? -1
                   : group->fontMetrics().horizontalAdvance(DrawnCaption(group->title())) + 16;
    return -1;
}

void GrowToFitTexts(QWidget* dialog) {
    std::vector<QWidget*> placed;
    CollectPlacedByHand(dialog, placed);
    double k = 1.0;
    for (const QWidget* w : placed)
        k = std::max(k, ScaleNeeded(w));
    // When every text already fits, geometry is left exactly as designed.
    if (k <= 1.0)
        return;
    // Left and top edges round down and sizes up, so that a control that
    // fitted in its holder still does.
    for (QWidget* w : placed) {
        const QRect g = w->geometry();
        w->setGeometry(static_cast<int>(std::floor(g.x() * k)),
                       static_cast<int>(std::floor(g.y() * k)), Grown(g.width(), k),
                       Grown(g.height(), k));
    }
    const QSize grown(Grown(dialog->width(), k), Grown(dialog->height(), k));
    // A fixed-size dialog (minimum equal to maximum) must have both limits raised, since resize
    // alone stays clamped to the old maximum.
    if (dialog->minimumSize() == dialog->maximumSize())
        dialog->setFixedSize(grown);
    else
        dialog->resize(grown);
}

void FixSizeAtLeast(QWidget* dialog, QSize designed) {
    // Takes the larger value in each dimension: 300x200 designed against a 320x180 minimum gives
    // 320x200.
    dialog->setFixedSize(designed.expandedTo(dialog->minimumSizeHint()));
}
