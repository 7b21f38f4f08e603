#pragma once

#include <optional>

#include <QString>
#include <QWidget>

#include "KestroEngine/CPULoadSample.h"

namespace kestro {

// The processor load of one sample: a small bar per core and the one-line summary beside them. Read by assistive
// technology as the summary alone. Shown on the dark progress panel and at the foot of the Task Center.
class CoreLoadView : public QWidget {
    Q_OBJECT

public:
    explicit CoreLoadView(bool onDark, QWidget *parent = nullptr);

    // Without a sample the view shows nothing.
    void setSample(std::optional<CPULoadSample> sample);
    const std::optional<CPULoadSample> &sample() const { return sample_; }
    const QString &summary() const { return summary_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    int barsWidth() const;
    QColor barColor() const;
    QColor summaryColor() const;

    bool onDark_;
    std::optional<CPULoadSample> sample_;
    QString summary_;
};

} // namespace kestro
