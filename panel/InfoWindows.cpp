/*
 * Builds the splash window, the about box and the device info window. infoPanel assembles the
 * logo, maker, name and version grid that the splash and the about box share. The splash pairs a
 * single-shot timer with an elapsed-time clock. Both its timeout and mainWindowShown() enter
 * tick(), which hides it only once both conditions hold and otherwise re-arms the timer for the
 * time still left. The device info window keeps a reference to the identity; a 250 ms timer makes
 * it repaint, and each paint copies any changed text into the labels.
 */
#include "panel/InfoWindows.h"

#include "panel/AppState.h"
#include "panel/DialogSize.h"
#include "panel/Logo.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace ktr {

namespace {

// The size is set in pixels, not points, on the application's default font.
QFont pixelFont(int pixels, bool bold) {
    QFont f;
    f.setPixelSize(pixels);
    f.setBold(bold);
    return f;
}

// Logo, maker label, program name and version line: shared by the splash and the about box.
QWidget* infoPanel(QWidget* parent) {
    // Parented to the dialog, so it is deleted along with it.
    auto* panel = new QWidget(parent);
    auto* grid = new QGridLayout(panel);
    auto* logo = new QLabel(panel);
    logo->setObjectName(QStringLiteral("Image1"));
    logo->setPixmap(logoPixmap());
    grid->addWidget(logo, 0, 0, Qt::AlignTop | Qt::AlignLeft);
    auto* maker = new QLabel(QString::fromLatin1(kMakerText), panel);
    maker->setObjectName(QStringLiteral("Label2"));
    maker->setFont(pixelFont(21, true));
    maker->setStyleSheet(QStringLiteral("color: blue"));
    grid->addWidget(maker, 0, 1);
    auto* name = new QLabel(QStringLiteral("KTR Control"), panel);
    name->setObjectName(QStringLiteral("Label1"));
    name->setFont(pixelFont(21, true));
    grid->addWidget(name, 1, 1, Qt::AlignHCenter);
    auto* version = new QLabel(QString::fromLatin1(kVersionText), panel);
    version->setObjectName(QStringLiteral("Label3"));
    version->setFont(pixelFont(15, false));
    grid->addWidget(version, 2, 1, Qt::AlignHCenter);
    return panel;
}

} // namespace

// CustomizeWindowHint with only the title hint gives a title bar without close, minimise or
// maximise buttons.
SplashWindow::SplashWindow(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowStaysOnTopHint) {
    setObjectName(QStringLiteral("SplashWindow"));
    setWindowTitle(QStringLiteral("Info"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(infoPanel(this));
    fitToContents(this, {294, 188});
    // The hold time is counted from here, after the layout has been fitted.
    since_.start();
    timer_.setParent(this);
    timer_.setObjectName(QStringLiteral("Timer1"));
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(kHoldMs);
    connect(&timer_, &QTimer::timeout, this, &SplashWindow::tick);
    timer_.start();
}

void SplashWindow::mainWindowShown() {
    mainWindowShown_ = true;
    // If the hold time has already passed, this hides the splash at once; otherwise tick re-arms
    // the timer for what is left.
    tick();
}

void SplashWindow::tick() {
    if (done_ || !mainWindowShown_)
        return; // mainWindowShown() comes back here
    // For example, the main window is shown at 1200 ms: left is 1800, the timer is restarted for
    // 1800 ms, and the next tick finds left ≤ 0 and finishes.
    const qint64 left = kHoldMs - since_.elapsed();
    if (left > 0) {
        timer_.start(int(left));
        return;
    }
    finish();
}

void SplashWindow::finish() {
    // Set first, so later ticks return early and closeEvent no longer ignores the close.
    done_ = true;
    hiddenAfterMs_ = since_.elapsed();
    // Stops a pending shot from calling tick after the hide.
    timer_.stop();
    hide();
}

void SplashWindow::closeEvent(QCloseEvent* event) {
    // Only the start-up takes the splash away.
    if (!done_)
        event->ignore();
}

AboutBox::AboutBox(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint) {
    setObjectName(QStringLiteral("AboutBox"));
    setWindowTitle(QStringLiteral("Info"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(infoPanel(this));
    auto* close = new QPushButton(QStringLiteral("Close"), this);
    close->setObjectName(QStringLiteral("Button1"));
    // Accept closes the box and leaves its deletion to its owner.
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    layout->addWidget(close, 0, Qt::AlignHCenter);
    fitToContents(this, {294, 188});
}

DeviceInfoWindow::DeviceInfoWindow(const DeviceIdentity& identity, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      identity_(identity) {
    setObjectName(QStringLiteral("DeviceInfoWindow"));
    setWindowTitle(QStringLiteral("Device Info"));
    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    // Same order as the texts in refresh(), which pairs them by index.
    const char* captions[] = {"Manufacturer:", "Model:", "Serial #.:", "Revision:", "Options:"};
    for (int i = 0; i < 5; ++i) {
        grid->addWidget(new QLabel(QString::fromLatin1(captions[i]), this), i, 0);
        values_[i] = new QLabel(this);
        values_[i]->setObjectName(QStringLiteral("Label%1").arg(6 + i));
        values_[i]->setStyleSheet(QStringLiteral("color: blue"));
        values_[i]->setTextInteractionFlags(Qt::TextSelectableByMouse);
        grid->addWidget(values_[i], i, 1);
    }
    layout->addLayout(grid);
    auto* close = new QPushButton(QStringLiteral("Close"), this);
    close->setObjectName(QStringLiteral("Button1"));
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    layout->addWidget(close, 0, Qt::AlignHCenter);
    // Fills the labels before sizing, so the first fixed size already fits the identity's current
    // texts.
    refresh();
    fitToContents(this, kNominalSize);
    // Repaint now and then, so values read by the poll while the window is open appear.
    repaint_.setInterval(250);
    // qOverload picks the no-argument update(), which only schedules a paint; the paint does the
    // refresh.
    connect(&repaint_, &QTimer::timeout, this, qOverload<>(&QWidget::update));
    repaint_.start();
}

// Only changed texts are set, so a repaint with nothing new returns false and triggers no refit.
bool DeviceInfoWindow::refresh() {
    const QString* texts[] = {&identity_.manufacturer, &identity_.model, &identity_.deviceSerial,
                              &identity_.revision, &identity_.options};
    bool changed = false;
    for (int i = 0; i < 5; ++i) {
        if (values_[i]->text() != *texts[i]) {
            values_[i]->setText(*texts[i]);
            changed = true;
        }
    }
    return changed;
}

void DeviceInfoWindow::paintEvent(QPaintEvent* event) {
    // A longer value makes the window grow, after this paint.
    if (refresh())
        QTimer::singleShot(0, this, [this] { fitToContents(this, kNominalSize); });
    QDialog::paintEvent(event);
}

} // namespace ktr
