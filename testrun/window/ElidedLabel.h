#pragma once

#include <QLabel>

namespace ktr {

// A label of one or more lines whose texts can grow without bound (the test variables): it takes
// the width its layout gives it and cuts each line short with "…" to fit, the whole text in its
// tool tip. Its width never follows the text, so a long value cannot widen the window.
class ElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit ElidedLabel(QWidget* parent = nullptr);

    void setFullText(const QString& text);
    const QString& fullText() const { return fullText_; }
    // The text whose size the label asks its layout for, whatever it shows.
    void setSizeSample(const QString& sample);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void showElided();

    QString fullText_;
    QString sample_;
};

} // namespace ktr
