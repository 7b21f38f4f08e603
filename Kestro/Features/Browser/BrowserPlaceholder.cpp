#include "Features/Browser/BrowserPlaceholder.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "Shared/DesignSystem/KestroTypography.h"
#include "Shared/DesignSystem/PlainText.h"
#include "Shared/DesignSystem/SecondaryLabel.h"

namespace kestro {

namespace {
constexpr int symbolSize = 48;
}

BrowserPlaceholder::BrowserPlaceholder(QWidget *parent)
    : QWidget(parent), symbol_(new QLabel(this)), title_(new QLabel(this)), description_(new SecondaryLabel({}, this)),
      action_(new QPushButton(this)) {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(6);
    layout->addStretch();
    layout->addWidget(symbol_, 0, Qt::AlignHCenter);
    // The texts take the whole width and centre their lines themselves: a wrapped label placed at its own narrower
    // width would get the height of fewer lines than it then needs, and lose its last words.
    layout->addWidget(title_);
    layout->addWidget(description_);
    layout->addSpacing(12);
    layout->addWidget(action_, 0, Qt::AlignHCenter);
    layout->addStretch();
    // The title and description may hold an archive's name, a search text or an error's text.
    PlainText::apply(title_);
    PlainText::apply(description_);
    title_->setFont(KestroTypography::sheetTitle());
    title_->setWordWrap(true);
    title_->setAlignment(Qt::AlignHCenter);
    description_->setWordWrap(true);
    description_->setAlignment(Qt::AlignHCenter);
    connect(action_, &QPushButton::clicked, this, [this] {
        if (onAction_) {
            onAction_();
        }
    });
}

void BrowserPlaceholder::show(const QIcon &symbol, const QString &title, const QString &description,
                              const QString &actionTitle, std::function<void()> action) {
    symbol_->setPixmap(symbol.pixmap(symbolSize));
    title_->setText(title);
    description_->setText(description);
    description_->setVisible(!description.isEmpty());
    action_->setText(actionTitle);
    action_->setVisible(!actionTitle.isEmpty());
    onAction_ = std::move(action);
}

} // namespace kestro
